// The settings screen's one store: the value each control shows, the choices the lists offer and the
// header and feedback texts, changed only by the named transitions below, each of which tells the
// subscriber (the page's `render`) that the screen must be drawn again. Nothing is kept on the
// computer until Save writes the values all at once.
import { filledSettingOr, settingOr, switchSetting } from './shared/settings.js';
import { storedPhoneRegion } from './settings_regions.js';
import { storeChannel } from './shared/store.js';

// One row per stored setting the screen edits, in the order Save writes them: its key, its control,
// and how the control holds it ('switch': on or off; 'choice': an option's value; 'level': the
// volume slider; 'number': an option's value written as a number, or null when it is none). A new
// setting on the screen is one row here, its control in the markup, and its reading in `loaded`.
export const FIELDS = [
  { key: 'default_device', control: 'defaultDevice', kind: 'choice' },
  { key: 'ringtone_enabled', control: 'ringtoneEnabled', kind: 'switch' },
  { key: 'ringtone_type', control: 'ringtoneType', kind: 'choice' },
  { key: 'ringtone_volume', control: 'ringtoneVolume', kind: 'level' },
  { key: 'show_outgoing', control: 'showOutgoing', kind: 'switch' },
  { key: 'show_internal', control: 'showInternal', kind: 'switch' },
  { key: 'popup_position', control: 'popupPosition', kind: 'choice' },
  { key: 'remote_logs', control: 'remoteLogs', kind: 'switch' },
  { key: 'wrap_up_seconds', control: 'wrapUpMode', kind: 'number' },
  { key: 'link_open_mode', control: 'linkOpenMode', kind: 'choice' },
  { key: 'display_monitor', control: 'displayMonitor', kind: 'number' },
  // Written only when chosen: without the key, numbers are read in the computer's region.
  { key: 'phone_region', control: 'phoneRegion', kind: 'choice', omitWhenEmpty: true },
  // Written only when chosen: without the key, the program picks (a notification too while a
  // screen reader runs).
  { key: 'ringing_calls', control: 'ringingCalls', kind: 'choice', omitWhenEmpty: true },
  // Written only when turned off: without the key, a dialled link is confirmed first.
  { key: 'confirm_dial', control: 'confirmDial', kind: 'switch', omitWhenOn: true },
];

export const state = {
  // Per key, what its control shows: true or false for a switch, else the text of the option or of
  // the slider ('' for a list with no option selected). Filled from the markup at start-up.
  values: {},
  // Per list control, the values of the options it offers ({value, label} for those loaded), and the
  // revision of the loaded lists, which are drawn anew when it moves on.
  choices: {},
  listsRevision: 0,
  extension: '',
  version: '',
  feedback: '',
  savedShown: false,
  // The call actions' keyboard shortcuts: how this desktop binds them ('portal', 'gnome', 'other'; ''
  // until known), each action as the host lists it ({action, label, command, binding}), the keys
  // typed for each action not yet set, the last refusal, and the revision of the list, whose rows
  // are drawn anew when it moves on.
  shortcuts: { desktop: '', actions: [], typed: {}, error: '', revision: 0 },
};

const channel = storeChannel();
const changed = channel.changed;
export const { subscribe } = channel;

// The slider's value as it can show it: a whole number from 0 to 100, the middle for no number.
function level(value) {
  const number = Number(value);
  if (value === '' || !Number.isFinite(number)) return '50';
  return String(Math.min(100, Math.max(0, Math.round(number))));
}

// A list shows a value only when one of its options has it; otherwise no option is selected.
function offered(key, value) {
  const field = FIELDS.find((f) => f.key === key);
  const wanted = String(value);
  return state.choices[field.control].some((choice) => choice.value === wanted) ? wanted : '';
}

function show(key, value) {
  const field = FIELDS.find((f) => f.key === key);
  if (field.kind === 'switch') state.values[key] = value === true;
  else if (field.kind === 'level') state.values[key] = level(value);
  else state.values[key] = offered(key, value);
}

// The screen as the markup draws it: each control's value and each list's options.
export function started(values, choices) {
  state.choices = choices;
  state.values = values;
  changed();
}

// The stored settings arrived (`stored`, an object).
export function loaded(stored) {
  show('ringtone_enabled', switchSetting(stored, 'ringtone_enabled'));
  if (typeof stored.ringtone_type === 'string' && stored.ringtone_type !== '')
    show('ringtone_type', stored.ringtone_type);
  show('ringtone_volume', settingOr(stored, 'ringtone_volume'));
  show('show_outgoing', switchSetting(stored, 'show_outgoing'));
  show('show_internal', switchSetting(stored, 'show_internal'));
  show('popup_position', filledSettingOr(stored, 'popup_position'));
  show('remote_logs', switchSetting(stored, 'remote_logs'));
  show('wrap_up_seconds', settingOr(stored, 'wrap_up_seconds'));
  show('link_open_mode', filledSettingOr(stored, 'link_open_mode'));
  show('phone_region', storedPhoneRegion(stored.phone_region));
  show('ringing_calls', typeof stored.ringing_calls === 'string' ? stored.ringing_calls : '');
  show('confirm_dial', switchSetting(stored, 'confirm_dial'));
  if (stored.extension) state.extension = 'Extension ' + stored.extension;
  changed();
}

// The user changed a control.
export function edited(key, value) {
  show(key, value);
  changed();
}

// The monitors replace the list's options; `selected` is the stored index.
export function monitorsLoaded(monitors, selected) {
  state.choices.displayMonitor = monitors;
  state.listsRevision += 1;
  show('display_monitor', selected);
  changed();
}

// The devices follow the list's own options; the stored one is selected when it is among them.
export function devicesLoaded(devices, stored) {
  state.choices.defaultDevice = [...state.choices.defaultDevice, ...devices];
  state.listsRevision += 1;
  if (typeof stored === 'string' && stored !== '' && offered('default_device', stored) !== '') {
    show('default_device', stored);
  }
  changed();
}

export function versionKnown(version) {
  state.version = 'v' + version;
  changed();
}

export function feedbackShown(text) {
  state.feedback = text;
  changed();
}

export function savedShown(shown) {
  state.savedShown = shown;
  changed();
}

// The object Save writes: every row's key with its control's value.
export function settingsToSave() {
  const saved = {};
  for (const { key, kind, omitWhenEmpty, omitWhenOn } of FIELDS) {
    const value = state.values[key];
    if (omitWhenEmpty && value === '') continue;
    if (omitWhenOn && value === true) continue;
    if (kind === 'level') saved[key] = parseInt(value, 10);
    else if (kind === 'number') {
      // A value that is not a number (no selection, "primary") is written as null.
      const number = parseInt(value, 10);
      saved[key] = Number.isNaN(number) ? null : number;
    } else saved[key] = value;
  }
  return saved;
}

// The host's list of the call actions' shortcuts arrived.
export function shortcutsLoaded(answer) {
  const shortcuts = state.shortcuts;
  shortcuts.desktop = answer.desktop;
  shortcuts.actions = answer.actions;
  shortcuts.typed = {};
  shortcuts.revision += 1;
  changed();
}

// The user typed keys for an action.
export function shortcutTyped(action, keys) {
  state.shortcuts.typed[action] = keys;
}

// The host refused the keys, or took them ('' clears the text).
export function shortcutRefused(text) {
  state.shortcuts.error = text;
  changed();
}
