// The call controls: Answer, Decline, End, Hold, Resume, Transfer, Silence and Close. Each handler
// changes the controls' state at the click, renders, asks the host, and corrects the state when the
// request fails. Closing always goes through `dismissAndClose`.
import { $ } from './shared/dom.js';
import { errorText, invoke, windowCall } from './shared/host.js';
import { dlog, dlogPerf } from './popup_log.js';
import { call, controls, ring, settings, unlisteners } from './popup_state.js';
import { showConnectedButtons } from './popup_call_state.js';
import { wantKeyboard } from './popup_window.js';
import { render } from './popup_render.js';

const TRANSFER_ERROR_MS = 3000;

let timerInterval = null;
let transferErrorTimer = null;

// Drops a click that arrives while the previous one on the same button is still running.
function withBusy(handler) {
  let busy = false;
  return async (event) => {
    if (busy) return;
    busy = true;
    try {
      await handler(event);
    } finally {
      busy = false;
    }
  };
}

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

// The starting view: connected for an outgoing or answered call, else ringing, with its ring.
export function startControls(segmentStatus) {
  controls.header = call.direction === 'outgoing' ? 'Outgoing call' : 'Incoming call';
  if (call.direction === 'outgoing' || segmentStatus === 'answered') {
    showConnectedControls();
  } else {
    Object.assign(controls.shown, { answer: true, decline: true, silence: true, end: false, transfer: false });
    controls.dotAnswered = false;
    controls.status = 'Ringing';
    ring.wanted = true;
  }
}

function showConnectedControls() {
  showConnectedButtons();
  controls.dotAnswered = true;
  controls.status = 'Connected';
  ring.wanted = false;
}

export function startTimer() {
  if (call.startTime == null) return;
  timerInterval = setInterval(render, 1000);
}

async function onAnswer() {
  dlog(`BTN_ANSWER: call=${call.id} remote=${call.remoteNumber}`);
  showConnectedControls();
  controls.header = 'Active call';
  render();
  try {
    await invoke('xsi_call_action', callActionArgs('answer', { answerDevice: null }));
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
    await invoke('xsi_call_action', callActionArgs(action));
  } catch (error) {
    dlog(`${tag}: error - ${errorText(error)}`);
  }
}

// Hold and Resume switch the view at once and put it back when the request fails.
async function holdOrResume(action, tag) {
  dlog(`${tag}: call=${call.id} remote=${call.remoteNumber}`);
  const holding = action === 'hold';
  const before = { dotAnswered: controls.dotAnswered, status: controls.status };
  Object.assign(controls.shown, { hold: !holding, resume: holding });
  controls.dotAnswered = !holding;
  controls.status = holding ? 'On hold' : 'Connected';
  render();
  try {
    await invoke('xsi_call_action', callActionArgs(action));
    dlog(`${tag}: XSI success`);
  } catch (error) {
    Object.assign(controls.shown, { hold: holding, resume: !holding });
    Object.assign(controls, before);
    render();
    dlog(`${tag}: XSI error - ${errorText(error)}`);
  }
}

function showTransferError(text) {
  controls.transferError = text;
  render();
  if (transferErrorTimer != null) clearTimeout(transferErrorTimer);
  transferErrorTimer = setTimeout(() => {
    transferErrorTimer = null;
    controls.transferError = '';
    render();
  }, TRANSFER_ERROR_MS);
}

async function onTransferGo() {
  const target = $('transferNumber').value.trim();
  if (!target) return;
  controls.transferError = '';
  render();
  try {
    await invoke(
      'xsi_call_action',
      callActionArgs('transfer', { remoteNumber: target, transferFrom: call.remoteNumber }),
    );
  } catch (error) {
    dlog(`BTN_TRANSFER: error - ${errorText(error)}`);
    showTransferError(typeof error === 'string' ? error : 'Transfer failed');
    return;
  }
  await dismissAndClose();
}

function setTransferOpen(open) {
  controls.transferOpen = open;
  if (!open) $('transferNumber').value = '';
  render();
  wantKeyboard('transfer', open);
  if (open) $('transferNumber').focus();
}

async function dismissAndClose() {
  await cleanupAll();
  await dlogPerf('perf.popup_closed', { wrap_up_cfg_s: settings.wrapUpSeconds });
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
  if (timerInterval != null) clearInterval(timerInterval);
  timerInterval = null;
  ring.wanted = false;
  render();
  while (unlisteners.length > 0) {
    const entry = unlisteners.pop();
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
  on('silenceBtn', () => {
    ring.wanted = false;
    controls.shown.silence = false;
    render();
  });
  on('closeBtn', () => dismissAndClose());
}
