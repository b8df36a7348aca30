// The stored settings as the pages read them: the value each key has on a fresh install, and the
// readers for an absent, null or empty stored value. The popup and the settings page read through
// these, so a default is written once for the pages.

export const SETTING_DEFAULTS = Object.freeze({
  ringtone_enabled: true,
  ringtone_type: 'classic',
  ringtone_volume: 70,
  show_outgoing: true,
  show_internal: true,
  popup_position: 'bottom-right',
  remote_logs: true,
  default_device: '',
  wrap_up_seconds: 0,
  link_open_mode: 'tab',
  confirm_dial: true,
});

// A switch that is on unless it was stored as the boolean false.
export function switchSetting(stored, key) {
  return stored[key] !== false;
}

// The stored value, or the default when it is absent or null (a stored 0 stays 0).
export function settingOr(stored, key) {
  return stored[key] === null || stored[key] === undefined ? SETTING_DEFAULTS[key] : stored[key];
}

// The stored value, or the default when it is absent or empty.
export function filledSettingOr(stored, key) {
  return stored[key] ? stored[key] : SETTING_DEFAULTS[key];
}

// The stored text, or the default when it is not a text or is the empty text.
export function textSettingOr(stored, key) {
  return typeof stored[key] === 'string' && stored[key] !== '' ? stored[key] : SETTING_DEFAULTS[key];
}
