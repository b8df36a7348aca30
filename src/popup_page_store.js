// The store's part for the page as a whole: its window (minimised, dragged, wanting keys), the
// stored settings it reads, and the subscriptions and stoppers its clean-up ends.
import { settingOr, switchSetting, textSettingOr } from './shared/settings.js';
import { changed, state } from './popup_store_state.js';

// ---- The window ----

export function minimizeStarted() {
  state.controls.minimizeBusy = true;
}

export function minimizeEnded() {
  state.controls.minimizeBusy = false;
}

// `kept` is the window's place before it docked, or null when it could not be read.
export function minimized(kept) {
  state.controls.minimizeKeptPosition = kept;
  state.controls.minimized = true;
  changed();
}

export function expanded() {
  state.controls.minimized = false;
  changed();
}

export function dragStarted() {
  state.userDragging = true;
}

export function dragEnded() {
  state.userDragging = false;
}

// An input wants typed keys, or no longer does; resolves whether any wanted them before and after.
export function keyboardRequested(reason, wanted) {
  const before = state.keyboardWanted.size > 0;
  if (wanted) state.keyboardWanted.add(reason);
  else state.keyboardWanted.delete(reason);
  return { before, now: state.keyboardWanted.size > 0 };
}

export function stopperAdded(stopper) {
  state.unlisteners.push(stopper);
}

// Resolves every stopper kept so far, forgetting them.
export function stoppersTaken() {
  return state.unlisteners.splice(0).reverse();
}

// ---- The settings ----

export function settingsRequested(ready) {
  state.settings.ready = ready;
}

export function settingsArrived(stored) {
  const settings = state.settings;
  settings.ringtoneEnabled = switchSetting(stored, 'ringtone_enabled');
  settings.ringtoneType = textSettingOr(stored, 'ringtone_type');
  const volume = Number(settingOr(stored, 'ringtone_volume'));
  if (Number.isFinite(volume)) settings.ringtoneVolume = volume / 100;
  settings.wrapUpSeconds = settingOr(stored, 'wrap_up_seconds');
  settings.linkOpenMode = textSettingOr(stored, 'link_open_mode');
}
