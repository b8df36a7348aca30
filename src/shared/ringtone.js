// The ringtone: two sine tones together, in two bursts a second apart. The popup rings it over and
// over while a call rings; the settings page plays one round as a preview.

export const TONES = {
  classic: [440, 480],
  soft: [350, 400],
  urgent: [520, 580],
  chime: [523, 659],
};

const BURST_OFFSETS_S = [0, 1.0];
const BURST_S = 0.8;
const TAIL_S = 0.01;
const GAIN_PER_TONE = 0.08;
// One round lasts 1.8 s; the rings follow each other at this pace.
export const ROUND_MS = 1500;

// The tone pair of a tone name; an unknown name rings the classic pair.
export function tonesFor(name) {
  return Object.prototype.hasOwnProperty.call(TONES, name) ? TONES[name] : TONES.classic;
}

function playRound(context, tones, volume) {
  const t = context.currentTime;
  for (const offset of BURST_OFFSETS_S) {
    const start = t + offset;
    for (const frequency of tones) {
      const oscillator = context.createOscillator();
      oscillator.type = 'sine';
      oscillator.frequency.value = frequency;
      const gain = context.createGain();
      gain.gain.setValueAtTime(GAIN_PER_TONE * volume, start);
      gain.gain.setValueAtTime(0, start + BURST_S);
      oscillator.connect(gain);
      gain.connect(context.destination);
      oscillator.start(start);
      oscillator.stop(start + BURST_S + TAIL_S);
    }
  }
}

// One player per page. `start` stops what plays, then plays `tone` at `volume` (0..1): once, or
// every ROUND_MS with `repeat`; given `stopAfterMs`, it stops by itself after that long and calls
// `onTimeout`.
// Throws when the page has no audio; what it had started is stopped first.
export function createRingtonePlayer() {
  let context = null;
  let interval = null;
  let timeout = null;

  function stop() {
    if (interval !== null) clearInterval(interval);
    if (timeout !== null) clearTimeout(timeout);
    interval = null;
    timeout = null;
    const closing = context;
    context = null;
    if (!closing) return;
    try {
      Promise.resolve(closing.close()).catch(() => {});
    } catch {
      // A context that cannot close is dropped all the same.
    }
  }

  function start({ tone, volume, repeat = false, stopAfterMs, onTimeout = () => {} }) {
    stop();
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType) throw new Error('no audio on this page');
    try {
      context = new AudioContextType();
      if (context.state === 'suspended' && typeof context.resume === 'function') context.resume().catch(() => {});
      const tones = tonesFor(tone);
      const round = () => context && playRound(context, tones, volume);
      round();
      if (repeat) interval = setInterval(round, ROUND_MS);
      if (stopAfterMs !== undefined)
        timeout = setTimeout(() => {
          stop();
          onTimeout();
        }, stopAfterMs);
    } catch (error) {
      stop();
      throw error;
    }
  }

  return { start, stop, playing: () => context !== null, state: () => (context ? context.state : null) };
}
