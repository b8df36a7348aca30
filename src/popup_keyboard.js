// The popup from the keyboard, once the user has moved into it: Tab walks its controls in the order
// they are drawn and Enter or Space presses the focused button (both the buttons' own), and Esc
// closes what is open on top of the call: the transfer entry, else the side panel shown. The focus
// goes back to the button that opened it, so the next Tab goes on from there.
import { $ } from './shared/dom.js';
import { state } from './popup_store_state.js';
import { setTransferOpen } from './popup_controls.js';
import { closePanel } from './popup_panel_frame.js';

// The button each panel is opened from, when there is one button for it.
const OPENERS = { history: 'historyBtn', ai: 'aiBtn' };

function closeTopmost() {
  if (state.controls.transferOpen) {
    setTransferOpen(false);
    $('transferBtn').focus();
    return true;
  }
  const open = Object.keys(state.panels).find((name) => state.panels[name].open);
  if (!open) return false;
  closePanel(open);
  const opener = OPENERS[open] && $(OPENERS[open]);
  if (opener && !opener.disabled) opener.focus();
  return true;
}

export function bindKeyboard() {
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    if (closeTopmost()) event.preventDefault();
  });
}
