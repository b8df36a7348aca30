// The popup's ring and page settings. The ring follows `ring.wanted`: `syncRing` (a step of every
// render) starts it once when it is first wanted, after the settings arrived, and stops it when it
// no longer is. A ring stopped while the settings were on their way never starts.
import { invoke, parseAnswer } from './shared/host.js';
import { createRingtonePlayer } from './shared/ringtone.js';
import { dlog } from './popup_log.js';
import { ring, settings } from './popup_state.js';
import { render } from './popup_render.js';

const RINGTONE_MAX_MS = 20000;

export const player = createRingtonePlayer();

export function loadAllSettings() {
  settings.ready = (async () => {
    try {
      const stored = parseAnswer(await invoke('get_settings', {}));
      if (!stored || typeof stored !== 'object') return;
      settings.ringtoneEnabled = stored.ringtone_enabled !== false;
      settings.ringtoneType =
        typeof stored.ringtone_type === 'string' && stored.ringtone_type !== '' ? stored.ringtone_type : 'classic';
      const volume = stored.ringtone_volume == null ? 70 : Number(stored.ringtone_volume);
      if (Number.isFinite(volume)) settings.ringtoneVolume = volume / 100;
      settings.wrapUpSeconds = stored.wrap_up_seconds == null ? 0 : stored.wrap_up_seconds;
      settings.linkOpenMode =
        typeof stored.link_open_mode === 'string' && stored.link_open_mode !== '' ? stored.link_open_mode : 'tab';
    } catch (error) {
      console.warn('popup: settings not loaded, using defaults', error);
    }
  })();
}

async function startRing() {
  try {
    await settings.ready;
  } catch {
    // The values in force are used.
  }
  if (!ring.wanted) return;
  if (!settings.ringtoneEnabled) {
    dlog('RINGTONE: disabled by user setting, not starting');
    return;
  }
  if (!(settings.ringtoneVolume > 0)) {
    dlog('RINGTONE: volume is 0, not starting');
    return;
  }
  try {
    player.start({
      tone: settings.ringtoneType,
      volume: settings.ringtoneVolume,
      repeat: true,
      stopAfterMs: RINGTONE_MAX_MS,
      onTimeout: () => {
        dlog('RINGTONE: watchdog fired, silencing');
        ring.wanted = false;
        render();
      },
    });
  } catch (error) {
    console.error('popup: ringtone failed', error);
  }
}

export function syncRing() {
  if (ring.wanted && !ring.started) {
    ring.started = true;
    startRing();
  } else if (!ring.wanted && player.playing()) {
    player.stop();
  }
}
