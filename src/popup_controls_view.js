// Draws the call controls, the status dot, the header, the transfer entry, the actions' error line,
// the minimised bar and the timer from the controls' and the call's state.
import { $, setShown } from './shared/dom.js';
import { state } from './popup_store_state.js';
import { timerText } from './popup_format.js';

const BUTTONS = ['answer', 'decline', 'silence', 'end', 'hold', 'resume', 'transfer'];
const PARTNERS = { hold: 'resume', resume: 'hold' };

const { call, controls } = state;

export function renderControls() {
  if (!call.active) return;
  const focused = document.activeElement;
  for (const name of BUTTONS) setShown($(name + 'Btn'), controls.shown[name]);
  // Hold and Resume take each other's place: a focus on the one that went passes to the other, so
  // Enter pressed again undoes what it did.
  for (const [gone, other] of Object.entries(PARTNERS)) {
    if (focused === $(gone + 'Btn') && !controls.shown[gone] && controls.shown[other]) $(other + 'Btn').focus();
  }
  $('statusDot').className = controls.dotAnswered ? 'status-dot answered' : 'status-dot';
  $('headerTitle').textContent = controls.header;
  $('callStatus').textContent = controls.status;

  setShown($('transferSection'), controls.transferOpen);
  // The controls' error line: every call action's failure, empty (and so out of sight) between them.
  const error = $('transferError');
  if (error.textContent !== controls.actionError) error.textContent = controls.actionError;

  $('popupContainer').classList.toggle('minimized', controls.minimized);
  $('popupShell').classList.toggle('minimized', controls.minimized);
  const minimize = $('minimizeBtn');
  minimize.textContent = controls.minimized ? '▢' : '–';
  minimize.title = controls.minimized ? 'Expand' : 'Minimize';

  if (call.startTime != null) $('timer').textContent = timerText(call.startTime, Date.now());
}
