// The call controls: Answer, Decline, End, Hold, Resume, Transfer, Silence and Close. Each handler
// changes the controls' state at the click through the store, asks the host, and corrects the state
// when the request fails. Closing always goes through `dismissAndClose`.
import { $ } from './shared/dom.js';
import { withBusy } from './shared/busy.js';
import { errorText, invoke, windowCall } from './shared/host.js';
import { dlog, dlogPerf } from './popup_log.js';
import { state } from './popup_store_state.js';
import {
  actionErrorCleared,
  actionErrorFaded,
  actionErrorShown,
  answerClicked,
  clockStarted,
  clockStopped,
  clockTicked,
  holdFailed,
  holdRequested,
  ringStopped,
  silenced,
  transferOpened,
} from './popup_controls_store.js';
import { stoppersTaken } from './popup_page_store.js';
import { wantKeyboard } from './popup_window.js';

const ACTION_ERROR_MS = 3000;

// What the error line says when a failure carries no text of the host's.
const FAILED = {
  answer: 'Answer failed',
  decline: 'Decline failed',
  end: 'End failed',
  hold: 'Hold failed',
  resume: 'Resume failed',
  transfer: 'Transfer failed',
};

const call = state.call;

// A known id goes to the host as text, an unknown one as null (never as an empty text).
function idText(value) {
  return value == null || value === '' ? null : String(value);
}

function callActionArgs(action, extra = {}) {
  return {
    action,
    remoteNumber: call.remoteNumber,
    ...extra,
    extTrackingId: idText(call.extTrackingId),
    xsiCallId: idText(call.xsiCallId),
  };
}

export function startTimer() {
  if (call.startTime == null) return;
  clockStarted(setInterval(clockTicked, 1000));
}

// Asks the host to act on the call. The last action's error line goes as this one starts; a failure
// puts the host's text there for a few seconds (an unreadable calls list, a refused match …) and is
// passed on to the handler, which logs it and puts its view right.
async function requestAction(action, extra = {}) {
  actionErrorCleared();
  try {
    await invoke('xsi_call_action', callActionArgs(action, extra));
  } catch (error) {
    actionErrorShown(typeof error === 'string' ? error : FAILED[action], setTimeout(actionErrorFaded, ACTION_ERROR_MS));
    throw error;
  }
}

async function onAnswer() {
  dlog(`BTN_ANSWER: call=${call.id} remote=${call.remoteNumber}`);
  answerClicked();
  try {
    await requestAction('answer', { answerDevice: null });
    dlog('BTN_ANSWER: XSI success');
  } catch (error) {
    dlog(`BTN_ANSWER: XSI error - ${errorText(error)}`);
  }
}

// Decline and End close the popup at once; the host finishes the request whether or not the page lives.
async function closingAction(action, tag) {
  dlog(`${tag}: call=${call.id} remote=${call.remoteNumber}`);
  dismissAndClose();
  try {
    await requestAction(action);
  } catch (error) {
    dlog(`${tag}: error - ${errorText(error)}`);
  }
}

// Hold and Resume switch the view at once and put it back when the request fails.
async function holdOrResume(action, tag) {
  dlog(`${tag}: call=${call.id} remote=${call.remoteNumber}`);
  const holding = action === 'hold';
  const before = holdRequested(holding);
  try {
    await requestAction(action);
    dlog(`${tag}: XSI success`);
  } catch (error) {
    holdFailed(holding, before);
    dlog(`${tag}: XSI error - ${errorText(error)}`);
  }
}

async function onTransferGo() {
  const target = $('transferNumber').value.trim();
  if (!target) return;
  try {
    await requestAction('transfer', { remoteNumber: target, transferFrom: call.remoteNumber });
  } catch (error) {
    dlog(`BTN_TRANSFER: error - ${errorText(error)}`);
    return;
  }
  await dismissAndClose();
}

export function setTransferOpen(open) {
  if (!open) $('transferNumber').value = '';
  transferOpened(open);
  wantKeyboard('transfer', open);
  if (open) $('transferNumber').focus();
}

async function dismissAndClose() {
  await cleanupAll();
  await dlogPerf('perf.popup_closed', { wrap_up_cfg_s: state.settings.wrapUpSeconds });
  if (call.id != null) {
    try {
      await invoke('dismiss_call', { callId: String(call.id) });
    } catch {
      // The popup closes all the same.
    }
  }
  try {
    await windowCall('close');
  } catch (error) {
    console.error('popup: window close failed', error);
  }
}

// Ends the timer, the ring and every subscription. Never waits on a subscription still being set up,
// so a slow host cannot keep a dismissed popup open.
export function cleanupAll() {
  clockStopped();
  ringStopped();
  for (const entry of stoppersTaken()) {
    try {
      if (typeof entry === 'function') entry();
      else if (entry && typeof entry.then === 'function') {
        entry.then(
          (unlisten) => typeof unlisten === 'function' && unlisten(),
          () => {},
        );
      }
    } catch {
      // One failing clean-up does not stop the others.
    }
  }
  return Promise.resolve();
}

export function bindControls() {
  const on = (id, handler) => $(id).addEventListener('click', handler);
  // The buttons that ask the host for something; each drops a click while its last one still runs.
  const requests = [
    ['answerBtn', onAnswer],
    ['declineBtn', () => closingAction('decline', 'BTN_DECLINE')],
    ['endBtn', () => closingAction('end', 'BTN_END')],
    ['holdBtn', () => holdOrResume('hold', 'BTN_HOLD')],
    ['resumeBtn', () => holdOrResume('resume', 'BTN_RESUME')],
    ['transferGoBtn', onTransferGo],
  ];
  for (const [id, request] of requests) on(id, withBusy(request));
  on('transferBtn', () => setTransferOpen(true));
  on('transferCancelBtn', () => setTransferOpen(false));
  $('transferNumber').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      $('transferGoBtn').click();
    }
  });
  on('silenceBtn', silenced);
  on('closeBtn', () => dismissAndClose());
}
