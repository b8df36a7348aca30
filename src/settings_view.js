// The settings screen drawn from its store: each control's value, the loaded lists, the volume text,
// the header's extension and version, the feedback line and the "Saved" mark.
import { $, button, element, setShown } from './shared/dom.js';
import { FIELDS, state } from './settings_store.js';

// Selects the option whose value is `value`; with none, the select is left without a selection.
function selectValue(select, value) {
  const match = Array.from(select.options).find((option) => option.value === value);
  select.selectedIndex = match ? match.index : -1;
}

// A list's options are drawn anew when the loaded lists moved on and its choices differ from them.
function drawOptions(select, choices) {
  if (select.dataset.drawnFor === String(state.listsRevision)) return;
  select.dataset.drawnFor = String(state.listsRevision);
  const wanted = choices.map((choice) => [choice.value, choice.label ?? choice.text]);
  const drawn = Array.from(select.options, (option) => [option.value, option.text]);
  if (JSON.stringify(wanted) === JSON.stringify(drawn)) return;
  select.replaceChildren(...wanted.map(([value, text]) => new Option(text, value)));
}

// What the section says above the list, by how this desktop binds keys.
const SHORTCUT_NOTES = {
  gnome: 'Type the keys for an action, like <Control><Alt>a, and press Set: GNOME runs it wherever you are.',
  portal: 'Your desktop holds these shortcuts: change their keys in its own shortcut settings.',
  other: "Bind these commands to keys in your desktop's keyboard settings.",
};

// One action's row: its label, its keys and its command; on GNOME a field for new keys with Set, and
// Remove when keys are bound (their clicks are handled where the section's handlers are, by the
// row's action).
function shortcutRow(entry, desktop) {
  const text = element('div', 'row-text');
  const label = element('span', 'row-label', entry.label);
  label.id = 'shortcutLabel-' + entry.action;
  text.append(
    label,
    element('span', 'row-desc', entry.binding ? 'Keys: ' + entry.binding : 'No keys bound'),
    element('code', 'shortcut-command', entry.command),
  );
  const row = element('div', 'row');
  row.dataset.action = entry.action;
  row.append(text);
  if (desktop !== 'gnome') return row;
  const control = element('div', 'row-control');
  const keys = element('input', 'keys');
  keys.type = 'text';
  keys.placeholder = entry.binding || '<Control><Alt>a';
  keys.setAttribute('aria-labelledby', label.id);
  const set = button('row-btn', 'Set', 'Bind these keys');
  set.dataset.shortcut = 'set';
  control.append(keys, set);
  if (entry.binding) {
    const remove = button('row-btn', 'Remove', 'Unbind these keys');
    remove.dataset.shortcut = 'remove';
    control.append(remove);
  }
  row.append(control);
  return row;
}

// The section shows once the host said how this desktop binds keys; its rows are drawn anew only when
// the list moved on, so typing keeps its field.
function renderShortcuts() {
  const shortcuts = state.shortcuts;
  const section = $('shortcutsSection');
  const shown = shortcuts.desktop !== '';
  setShown(section, shown);
  if (shown && !section.querySelector('h2')) {
    const title = element('h2', 'section-title', 'Call shortcuts');
    title.id = 'shortcutsTitle';
    section.prepend(title);
  }
  $('shortcutsNote').textContent = SHORTCUT_NOTES[shortcuts.desktop] || '';
  $('shortcutError').textContent = shortcuts.error;
  const rows = $('shortcutRows');
  if (rows.dataset.drawnFor === String(shortcuts.revision)) return;
  rows.dataset.drawnFor = String(shortcuts.revision);
  rows.replaceChildren(...shortcuts.actions.map((entry) => shortcutRow(entry, shortcuts.desktop)));
}

export function render() {
  for (const { key, control, kind } of FIELDS) {
    const node = $(control);
    const value = state.values[key];
    if (kind === 'switch') node.checked = value;
    else if (kind === 'level') node.value = value;
    else {
      drawOptions(node, state.choices[control]);
      selectValue(node, value);
    }
  }
  $('volumeDisplay').textContent = state.values.ringtone_volume + '%';
  $('userInfo').textContent = state.extension;
  $('versionInfo').textContent = state.version;
  $('actionFeedback').textContent = state.feedback;
  setShown($('savedMsg'), state.savedShown);
  renderShortcuts();
}
