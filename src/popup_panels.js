// The History panel (earlier calls and messages with this number) and the AI notes panel (what an AI
// agent wrote when it handed the caller over): their openers, the history fetch and the hand-off
// note, which arrives by event or from the host's buffer.
import { $ } from './shared/dom.js';
import { errorText, invoke, parseAnswer } from './shared/host.js';
import { dlog } from './popup_log.js';
import { isPresent } from './shared/records.js';
import { bufferedForThisCall, call, controls, handoff, history, panels, sameCall, unlisteners } from './popup_state.js';
import { countOf, isExternalNumber } from './popup_format.js';
import { closePanel, openPanel } from './popup_panel_frame.js';
import { render } from './popup_render.js';
import { bindHistoryScrolling } from './popup_panels_view.js';

const HANDOFF_REREAD_MS = [0, 300, 1500, 4000];

async function fetchHistory() {
  if (history.fetching) return;
  history.fetching = true;
  history.status = 'loading';
  history.revision += 1;
  render();
  try {
    const data = parseAnswer(await invoke('get_caller_history', { number: call.remoteNumber }));
    history.data = data && typeof data === 'object' ? data : {};
    history.status = 'ok';
    history.fetched = true;
    const counts = history.data.counts && typeof history.data.counts === 'object' ? history.data.counts : {};
    dlog(`HISTORY_FETCH: ok calls=${countOf(counts.calls)} msgs=${countOf(counts.messages)}`);
  } catch (error) {
    let message = 'Failed to load history';
    if (typeof error === 'string') message = error;
    else if (error && typeof error.message === 'string') message = error.message;
    dlog(`HISTORY_FETCH: error - ${message}`);
    history.status = 'error';
    history.error = message;
  } finally {
    history.fetching = false;
    history.revision += 1;
    render();
  }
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
  return openPanel('ai', { beforeShow: () => (handoff.revision += 1), openLine: 'AI_OPEN: ok' });
}

function applyHandoff(note) {
  if (!note || typeof note !== 'object' || Array.isArray(note) || note.via_agent !== true) return;
  handoff.viaAgent = true;
  if (isPresent(note.agent_name)) handoff.agentName = String(note.agent_name);
  if (note.notes === false) {
    handoff.buttonTitle = `This call came through ${handoff.agentName || 'the AI agent'}. Its notes are switched off on the agent.`;
    render();
    dlog('HANDOFF: via agent, notes switched off');
    return;
  }
  if (note.pending === true) {
    render();
    dlog('HANDOFF: via agent, note pending');
    return;
  }
  const first = !handoff.applied;
  handoff.note = note;
  handoff.applied = true;
  handoff.revision += 1;
  render();
  const summary = typeof note.summary === 'string' ? note.summary : '';
  const transcript = Array.isArray(note.transcript) ? note.transcript.length : 0;
  dlog(`HANDOFF: note received summary_len=${summary.length} transcript=${transcript}`);
  // The panel opens by itself once, for the first note, and never over a minimised bar.
  if (first && !handoff.autoOpened && !controls.minimized) {
    handoff.autoOpened = true;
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
    unlisteners.push(() => clearTimeout(timer));
  }
}

export function bindPanels() {
  if (!isExternalNumber(call.remoteNumber)) {
    history.buttonHidden = true;
    dlog(`HISTORY_BTN: hidden, internal/short number=${call.remoteNumber}`);
    render();
  }
  const on = (id, handler) => $(id).addEventListener('click', handler);
  on('historyBtn', () => (panels.history.open ? closePanel('history') : openHistory()));
  on('historyCloseBtn', () => closePanel('history'));
  bindHistoryScrolling();
  on('aiBtn', () => {
    if (!handoff.note) return;
    if (panels.ai.open) closePanel('ai');
    else openAiPanel();
  });
  on('aiCloseBtn', () => closePanel('ai'));
  recoverHandoff();
}
