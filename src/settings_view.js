// The settings screen drawn from its store: each control's value, the loaded lists, the volume text,
// the header's extension and version, the feedback line and the "Saved" mark.
import { $, setShown } from './shared/dom.js';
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
}
