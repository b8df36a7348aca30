// The call's real state as the host reports it: the "call-state-update" event, the start-up read of
// the state the host recorded, and the poll that covers a lost event. Only what the host reports
// sets `controls.uiState` (the store's `hostReportedState`); clicks never do.
import { errorText, invoke } from './shared/host.js';
import { dlog } from './popup_log.js';
import { state } from './popup_store_state.js';
import { sameCall, xsiCallIdReported } from './popup_call_store.js';
import { hostReportedState, reconcileStarted, stateAnswerSeen } from './popup_controls_store.js';
import { stopperAdded } from './popup_page_store.js';
import { applyPartyChange } from './popup_card.js';

const RECONCILE_INTERVAL_MS = 250;
const CALL_ID_WAIT_STEP_MS = 20;
const CALL_ID_WAIT_STEPS = 50;

const call = state.call;
const controls = state.controls;

function applyCallState(status) {
  if (status == null || status === '') return;
  dlog(`STATE_APPLY: call=${call.id} status=${status} prev=${controls.uiState || '(init)'}`);
  hostReportedState(status);
}

export function onCallStateUpdate(event) {
  const update = (event && event.payload) || {};
  if (update.call_id != null && !sameCall(update.call_id)) {
    dlog(`STATE_EVENT: IGNORED - event for call ${update.call_id}, we are call ${call.id}`);
    return;
  }
  if (update.xsi_call_id != null && update.xsi_call_id !== '') xsiCallIdReported(update.xsi_call_id);
  if ('remote_number' in update || 'remote_name' in update) applyPartyChange(update.remote_name, update.remote_number);
  dlog(`STATE_EVENT: call=${call.id} received=${update.status}`);
  applyCallState(update.status);
}

// The host records each call's last state; a state sent before this page subscribed is read here.
export async function startupStateSync() {
  for (let i = 0; i < CALL_ID_WAIT_STEPS && call.id == null; i++) {
    await new Promise((resolve) => setTimeout(resolve, CALL_ID_WAIT_STEP_MS));
  }
  if (call.id == null) return;
  try {
    const cached = await invoke('get_call_state', { callId: String(call.id) });
    if (typeof cached === 'string') stateAnswerSeen(cached);
    if (typeof cached === 'string' && cached !== '') {
      dlog(`STATE_SYNC: call=${call.id} cached=${cached}`);
      applyCallState(cached);
    }
  } catch (error) {
    dlog(`STATE_SYNC: error ${errorText(error)}`);
  }
  startStateReconcile();
}

// Polls the host's record until the view shows an answered or held call, in case an event was lost.
function startStateReconcile() {
  if (state.stateSync.reconcileStarted) return;
  reconcileStarted();
  const interval = setInterval(async () => {
    if (call.id == null) return;
    if (controls.uiState === 'answered' || controls.uiState === 'held') {
      clearInterval(interval);
      return;
    }
    try {
      const cached = await invoke('get_call_state', { callId: String(call.id) });
      // A ringing call answers "ringing" on every tick: only a change is applied and logged.
      if (typeof cached !== 'string' || cached === state.stateSync.lastAnswer) return;
      stateAnswerSeen(cached);
      if (cached !== '' && cached !== controls.uiState) {
        dlog(`STATE_RECONCILE: call=${call.id} cached=${cached} applying`);
        applyCallState(cached);
      }
    } catch {
      // The next tick asks again.
    }
  }, RECONCILE_INTERVAL_MS);
  stopperAdded(() => clearInterval(interval));
}
