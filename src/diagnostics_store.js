// The health-check window's one store: its state in `state`, changed only by the named transitions
// below, each of which tells the subscriber (the page's `render`) that the window must be drawn
// again. Views read it and act through `actions`, which the page declares at start-up.
import { storeChannel } from './shared/store.js';

export const state = {
  // The last run: 'idle' before the first, 'running', 'failed' (with `runError`) or 'done'. `report`
  // is the last report a run gave, kept through a later failed run for Copy and Send.
  run: 'idle',
  runError: '',
  report: null,
  // Moves on whenever the results area must be drawn anew.
  resultsRevision: 0,
  // The feedback line: null before the first message, then a text and its kind ('ok', 'warn' or
  // 'err'), or the reference of sent logs (kind 'sent').
  feedback: null,
  feedbackTimer: null,
  // The probe line under the test buttons, and the buttons whose request is under way.
  probe: { text: '', kind: '' },
  busy: new Set(),
};

const channel = storeChannel();
const changed = channel.changed;
// What the views may ask for (restart the program, copy a reference), by name.
export const { subscribe, actions, declareActions } = channel;

export function runStarted() {
  state.run = 'running';
  state.resultsRevision += 1;
  changed();
}

export function runFinished(report) {
  state.run = 'done';
  state.report = report;
  state.resultsRevision += 1;
  changed();
}

export function runFailed(text) {
  state.run = 'failed';
  state.runError = text;
  state.resultsRevision += 1;
  changed();
}

// A feedback text, with the timer that fades it (a new message ends the fade of the last).
export function feedbackShown(text, kind, timer) {
  feedbackTimerCleared();
  state.feedback = { text, kind, reference: null };
  state.feedbackTimer = timer;
  changed();
}

// The text fades; its colour stays until the next message.
export function feedbackFaded() {
  state.feedbackTimer = null;
  state.feedback = { ...state.feedback, text: '', reference: null };
  changed();
}

export function referenceShown(reference) {
  feedbackTimerCleared();
  state.feedback = { text: '', kind: 'sent', reference };
  changed();
}

function feedbackTimerCleared() {
  if (state.feedbackTimer !== null) clearTimeout(state.feedbackTimer);
  state.feedbackTimer = null;
}

export function probeShown(text, kind) {
  state.probe = { text, kind };
  changed();
}

export function busyStarted(name) {
  state.busy.add(name);
  changed();
}

export function busyEnded(name) {
  state.busy.delete(name);
  changed();
}
