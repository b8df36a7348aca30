// The popup's ring and page settings. The ring follows `ring.wanted`: `syncRing` (a step of every
// render) starts it once when it is first wanted, after the settings arrived, and stops it when it
// no longer is. A ring stopped while the settings were on their way never starts.
import { invoke, parseAnswer } from './shared/host.js';
import { dlog } from './popup_log.js';
import { state } from './popup_store_state.js';
import { ringStarted, ringStopped } from './popup_controls_store.js';
import { settingsArrived, settingsRequested } from './popup_page_store.js';

const RINGTONE_MAX_MS = 20000;

const { ring, settings } = state;

export function loadAllSettings() {
  settingsRequested(
    (async () => {
      try {
        const stored = parseAnswer(await invoke('get_settings', {}));
        if (stored && typeof stored === 'object') settingsArrived(stored);
      } catch (error) {
        console.warn('popup: settings not loaded, using defaults', error);
      }
    })(),
  );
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
    ring.player.start({
      tone: settings.ringtoneType,
      volume: settings.ringtoneVolume,
      repeat: true,
      stopAfterMs: RINGTONE_MAX_MS,
      onTimeout: () => {
        dlog('RINGTONE: watchdog fired, silencing');
        ringStopped();
      },
    });
  } catch (error) {
    console.error('popup: ringtone failed', error);
  }
}

export function syncRing() {
  if (ring.wanted && !ring.started) {
    ringStarted();
    startRing();
  } else if (!ring.wanted && ring.player.playing()) {
    ring.player.stop();
  }
}
