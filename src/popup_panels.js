// The History panel (earlier calls and messages with this number) and the AI notes panel (what an AI
// agent wrote when it handed the caller over): their openers, the history fetch and the hand-off
// note, which arrives by event or from the host's buffer.
import { $ } from './shared/dom.js';
import { errorText, invoke, parseAnswer, reasonOf } from './shared/host.js';
import { dlog } from './popup_log.js';
import { state } from './popup_store_state.js';
import { bufferedForThisCall, sameCall } from './popup_call_store.js';
import {
  aiPanelAutoOpened,
  aiPanelPrepared,
  handoffReported,
  historyButtonHidden,
  historyFailed,
  historyLoaded,
  historyLoading,
} from './popup_panels_store.js';
import { stopperAdded } from './popup_page_store.js';
import { countOf, isExternalNumber } from './popup_format.js';
import { closePanel, openPanel } from './popup_panel_frame.js';
import { bindHistoryScrolling } from './popup_panels_view.js';

const HANDOFF_REREAD_MS = [0, 300, 1500, 4000];

const call = state.call;
const history = state.history;
const handoff = state.handoff;

async function fetchHistory() {
  if (history.fetching) return;
  historyLoading();
  let data;
  try {
    const answer = parseAnswer(await invoke('get_caller_history', { number: call.remoteNumber }));
    data = answer && typeof answer === 'object' ? answer : {};
  } catch (error) {
    const message = typeof error === 'string' ? error : reasonOf(error) || 'Failed to load history';
    dlog(`HISTORY_FETCH: error - ${message}`);
    historyFailed(message);
    return;
  }
  const counts = data.counts && typeof data.counts === 'object' ? data.counts : {};
  dlog(`HISTORY_FETCH: ok calls=${countOf(counts.calls)} msgs=${countOf(counts.messages)}`);
  historyLoaded(data);
}

export function openHistory() {
  const number = call.remoteNumber;
  return openPanel('history', {
    precheck: () => {
      if (!number) {
        dlog('HISTORY_OPEN: no remote number');
        return false;
      }
      if (!isExternalNumber(number)) {
        dlog(`HISTORY_OPEN: skipped, internal/short number=${number}`);
        return false;
      }
      if (!history.fetched) fetchHistory();
      return true;
    },
    openLine: `HISTORY_OPEN: ok remote=${number}`,
  });
}

function openAiPanel() {
  return openPanel('ai', { beforeShow: aiPanelPrepared, openLine: 'AI_OPEN: ok' });
}

function applyHandoff(note) {
  const outcome = handoffReported(note);
  if (outcome.kind === 'notesOff') dlog('HANDOFF: via agent, notes switched off');
  else if (outcome.kind === 'pending') dlog('HANDOFF: via agent, note pending');
  if (outcome.kind !== 'note') return;
  const summary = typeof note.summary === 'string' ? note.summary : '';
  const transcript = Array.isArray(note.transcript) ? note.transcript.length : 0;
  dlog(`HANDOFF: note received summary_len=${summary.length} transcript=${transcript}`);
  // The panel opens by itself once, for the first note, and never over a minimised bar.
  if (outcome.first && !handoff.autoOpened && !state.controls.minimized) {
    aiPanelAutoOpened();
    openAiPanel();
  }
}

function applyBufferedHandoff(answer) {
  const update = bufferedForThisCall(answer);
  if (update) applyHandoff(update.handoff);
}

export function onHandoffUpdate(event) {
  const update = (event && event.payload) || {};
  if (update.call_id != null && !sameCall(update.call_id)) {
    dlog(`HANDOFF_UPDATE: IGNORED - event for call ${update.call_id}, we are call ${call.id}`);
    return;
  }
  applyHandoff(update.handoff);
}

// The hand-off lookup may have finished before this page subscribed; the host keeps its note.
function recoverHandoff() {
  if (call.direction === 'outgoing' || call.id == null) return;
  const callId = String(call.id);
  for (const delay of HANDOFF_REREAD_MS) {
    const timer = setTimeout(async () => {
      if (handoff.applied) return;
      try {
        applyBufferedHandoff(await invoke('get_pending_handoff', { callId }));
      } catch (error) {
        dlog(`INIT_HANDOFF_RECOVER: invoke failed: ${errorText(error)}`);
      }
    }, delay);
    stopperAdded(() => clearTimeout(timer));
  }
}

export function bindPanels() {
  if (!isExternalNumber(call.remoteNumber)) {
    historyButtonHidden();
    dlog(`HISTORY_BTN: hidden, internal/short number=${call.remoteNumber}`);
  }
  const on = (id, handler) => $(id).addEventListener('click', handler);
  on('historyBtn', () => (state.panels.history.open ? closePanel('history') : openHistory()));
  on('historyCloseBtn', () => closePanel('history'));
  bindHistoryScrolling();
  on('aiBtn', () => {
    if (!handoff.note) return;
    if (state.panels.ai.open) closePanel('ai');
    else openAiPanel();
  });
  on('aiCloseBtn', () => closePanel('ai'));
  recoverHandoff();
}
