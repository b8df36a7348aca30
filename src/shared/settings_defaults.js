// Made by the build from core/default_settings.json; change that file, not this one.
// The settings a fresh install starts with, by their stored names.
export const defaultSettings = Object.freeze({
  default_device: '',
  link_open_mode: 'tab',
  popup_position: 'bottom-right',
  remote_logs: true,
  ringtone_enabled: true,
  ringtone_type: 'classic',
  ringtone_volume: 70,
  show_internal: true,
  show_outgoing: true,
  wrap_up_seconds: 0,
});
