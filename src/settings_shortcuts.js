// The call shortcuts section: the host's list of the call actions with their keys and commands, and
// on GNOME the keys the user types for an action, set or removed through the host, which refuses
// keys another shortcut holds.
import { $ } from './shared/dom.js';
import { errorText, invoke } from './shared/host.js';
import { shortcutRefused, shortcutTyped, shortcutsLoaded, state } from './settings_store.js';

const DESKTOPS = ['portal', 'gnome', 'other'];

// A list the host answered in its shape, or nothing.
function readShortcuts(answer) {
  if (!answer || !DESKTOPS.includes(answer.desktop) || !Array.isArray(answer.actions)) return null;
  const actions = answer.actions
    .filter((entry) => entry && typeof entry.action === 'string')
    .map((entry) => ({
      action: entry.action,
      label: String(entry.label ?? entry.action),
      command: String(entry.command ?? ''),
      binding: String(entry.binding ?? ''),
    }));
  return { desktop: answer.desktop, actions };
}

export async function loadShortcuts() {
  let answer;
  try {
    answer = readShortcuts(await invoke('get_call_shortcuts'));
  } catch (error) {
    console.warn('settings: could not load the call shortcuts:', errorText(error));
    return;
  }
  if (answer) shortcutsLoaded(answer);
}

async function bind(action, binding) {
  try {
    await invoke('set_call_shortcut', { action, binding });
  } catch (error) {
    shortcutRefused(errorText(error));
    return;
  }
  shortcutRefused('');
  await loadShortcuts();
}

// Set with no keys typed asks for them; only Remove clears an action's keys.
function setTyped(action) {
  const keys = (state.shortcuts.typed[action] || '').trim();
  if (keys === '') shortcutRefused('Type the keys first, like <Control><Alt>a');
  else bind(action, keys);
}

// The rows are drawn anew with each list: one listener each for the whole section.
export function watchShortcuts() {
  const rows = $('shortcutRows');
  rows.addEventListener('input', (event) => {
    const row = event.target.closest('.row');
    if (row) shortcutTyped(row.dataset.action, event.target.value);
  });
  rows.addEventListener('click', (event) => {
    const pressed = event.target.closest('button[data-shortcut]');
    if (!pressed) return;
    const action = pressed.closest('.row').dataset.action;
    if (pressed.dataset.shortcut === 'set') setTyped(action);
    else bind(action, '');
  });
}
