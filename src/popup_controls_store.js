// The store's part for the call controls: the buttons, the dot, the header and the status text as
// the clicks and the host's states leave them, the ring the call wants, the transfer entry, the
// actions' error line and the call clock.
import { changed, state } from './popup_store_state.js';

// The connected buttons: End, Hold and Transfer instead of Answer, Decline, Silence and Resume.
function showConnectedButtons() {
  Object.assign(state.controls.shown, {
    answer: false,
    decline: false,
    silence: false,
    resume: false,
    end: true,
    hold: true,
    transfer: true,
  });
}

// The one definition of the held and the connected view of a call that is under way: Resume or Hold,
// the dot and the status text. The header is the host's to set.
function showHeld(held) {
  Object.assign(state.controls.shown, { hold: !held, resume: held });
  state.controls.dotAnswered = !held;
  state.controls.status = held ? 'On hold' : 'Connected';
}

function showConnected() {
  showConnectedButtons();
  showHeld(false);
  state.ring.wanted = false;
}

// The starting view: connected for an outgoing or answered call, else ringing, with its ring.
export function controlsStarted(segmentStatus) {
  const controls = state.controls;
  controls.header = state.call.direction === 'outgoing' ? 'Outgoing call' : 'Incoming call';
  if (state.call.direction === 'outgoing' || segmentStatus === 'answered') {
    showConnected();
  } else {
    Object.assign(controls.shown, { answer: true, decline: true, silence: true, end: false, transfer: false });
    controls.dotAnswered = false;
    controls.status = 'Ringing';
    state.ring.wanted = true;
  }
}

export function answerClicked() {
  showConnected();
  state.controls.header = 'Active call';
  changed();
}

// Hold (or Resume) shows its view at the click; resolves the view to go back to when the request fails.
export function holdRequested(holding) {
  const before = { dotAnswered: state.controls.dotAnswered, status: state.controls.status };
  showHeld(holding);
  changed();
  return before;
}

export function holdFailed(holding, before) {
  Object.assign(state.controls.shown, { hold: holding, resume: !holding });
  Object.assign(state.controls, before);
  changed();
}

// A state the host reported ("answered", "held" or "resumed"); resolves whether it was applied.
export function hostReportedState(status) {
  const controls = state.controls;
  const held = status === 'held';
  if (status === 'answered') showConnectedButtons();
  else if (!held && status !== 'resumed') return false;
  showHeld(held);
  controls.header = held ? 'On hold' : 'Active call';
  controls.uiState = held ? 'held' : 'answered';
  state.ring.wanted = false;
  changed();
  return true;
}

export function stateAnswerSeen(answer) {
  state.stateSync.lastAnswer = answer;
}

export function reconcileStarted() {
  state.stateSync.reconcileStarted = true;
}

export function silenced() {
  state.ring.wanted = false;
  state.controls.shown.silence = false;
  changed();
}

// The ring ends for good: its own cap, or the page closing.
export function ringStopped() {
  state.ring.wanted = false;
  changed();
}

export function ringStarted() {
  state.ring.started = true;
}

export function transferOpened(open) {
  state.controls.transferOpen = open;
  changed();
}

// A call action failed: `text` shows on the controls' error line until `timer` fades it.
export function actionErrorShown(text, timer) {
  clearActionErrorTimer();
  state.timers.actionError = timer;
  state.controls.actionError = text;
  changed();
}

// The next action starts: the last one's failure goes at once.
export function actionErrorCleared() {
  clearActionErrorTimer();
  state.controls.actionError = '';
  changed();
}

// The error's own time is up.
export function actionErrorFaded() {
  state.timers.actionError = null;
  actionErrorCleared();
}

function clearActionErrorTimer() {
  if (state.timers.actionError != null) clearTimeout(state.timers.actionError);
  state.timers.actionError = null;
}

// The clock ticks: the timer text is drawn from the call's start time.
export function clockTicked() {
  changed();
}

export function clockStarted(interval) {
  state.timers.clock = interval;
}

export function clockStopped() {
  if (state.timers.clock != null) clearInterval(state.timers.clock);
  state.timers.clock = null;
}
