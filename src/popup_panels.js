'use strict';

// The popup's side panels: History (earlier calls and messages with this number) and AI notes (what an
// AI agent wrote when it handed the caller over), with the opening and closing that all three panels
// share (the contact form is the third). A panel slides out on the left: the window widens to the left
// by the panel's width so the popup itself stays where the user put it, and closing puts the window
// back (the popup's own size, `POPUP_WIDTH` x `EXPANDED_HEIGHT`, is popup.js's). This script only
// defines; popup.js loads after it and wires everything up.

const HISTORY_EXTRA_WIDTH = 350;
const AI_PANEL_WIDTH = 350;
const CONTACT_FORM_WIDTH = 350;
const HISTORY_SCROLL_STEP = 72;
const HISTORY_DEFAULT_DAYS = 90;
const TRANSCRIPTION_EXCERPT = 260;
const HANDOFF_REREAD_MS = [0, 300, 1500, 4000];
const WHEEL_LINE_PX = 16;

// One row per panel: its element, width, the class it puts on the shell, its opener and log prefix,
// and whether it may open while the popup is minimised.
const PANEL_DEFS = {
  history: {
    element: 'historyPanel',
    width: HISTORY_EXTRA_WIDTH,
    shellClass: 'history-open',
    opener: 'historyBtn',
    prefix: 'HISTORY',
    whileMinimized: true,
  },
  ai: { element: 'aiPanel', width: AI_PANEL_WIDTH, shellClass: 'ai-open', opener: 'aiBtn', prefix: 'AI', whileMinimized: false },
  contactForm: {
    element: 'contactFormPanel',
    width: CONTACT_FORM_WIDTH,
    shellClass: 'contact-form-open',
    opener: null,
    prefix: 'CONTACT_FORM',
    whileMinimized: false,
  },
};

const historyState = { fetched: false, fetching: false };
const handoff = { note: null, applied: false, autoOpened: false };

// ---------------------------------------------------------------------------------------------------
// Opening and closing, common to the three panels

// Opens panel `name`. `precheck` runs once the other panels are closed and may refuse the opening;
// `beforeShow` prepares the panel's content; `openLine` is the log line of a successful opening.
// Resolves true when the panel opened.
async function openPanel(name, { precheck = () => true, beforeShow = () => {}, openLine }) {
  const def = PANEL_DEFS[name];
  const panel = panels[name];
  if (panel.open || panel.busy) return false;
  if (!def.whileMinimized && minimizeState.minimized) return false;
  panel.busy = true;
  try {
    for (const other of Object.keys(panels)) {
      if (other !== name && panels[other].open) await closePanel(other);
    }
    if (!precheck()) return false;

    const win = currentWindow();
    let keptSize = null;
    let keptPosition = null;
    let scale = 1;
    try {
      const size = await win.innerSize();
      scale = Number(await win.scaleFactor()) || 1;
      const position = await win.outerPosition();
      keptSize = { width: Math.round(size.width / scale), height: Math.round(size.height / scale) };
      keptPosition = { x: position.x, y: position.y };
    } catch (error) {
      keptSize = null;
      keptPosition = null;
      dlog(`${def.prefix}_OPEN: size/pos read error - ${errorText(error)}`);
    }
    panel.keptSize = keptSize;
    panel.keptPosition = keptPosition;

    beforeShow();
    el(def.element).classList.remove('hidden');
    if (def.opener) el(def.opener).classList.add('active');
    el('popupShell').classList.add(def.shellClass);

    try {
      await win.setSize({ width: POPUP_WIDTH + def.width, height: keptSize ? keptSize.height : EXPANDED_HEIGHT });
    } catch (error) {
      dlog(`${def.prefix}_OPEN: setSize error - ${errorText(error)}`);
    }
    if (keptPosition) {
      // The window grows to the left: its right edge, where the popup sits, stays put.
      try {
        await win.setPosition({ x: keptPosition.x - Math.round(def.width * scale), y: keptPosition.y });
      } catch (error) {
        dlog(`${def.prefix}_OPEN: setPosition error - ${errorText(error)}`);
      }
    }
    panel.open = true;
    dlog(openLine);
    return true;
  } finally {
    panel.busy = false;
  }
}

async function closePanel(name) {
  const def = PANEL_DEFS[name];
  const panel = panels[name];
  if (!panel.open || panel.busy) return false;
  panel.busy = true;
  try {
    el(def.element).classList.add('hidden');
    if (def.opener) el(def.opener).classList.remove('active');
    el('popupShell').classList.remove(def.shellClass);
    if (def.afterClose) def.afterClose();
    let win = null;
    try {
      win = currentWindow();
    } catch (error) {
      dlog(`${def.prefix}_CLOSE: setSize error - ${errorText(error)}`);
    }
    if (win) {
      const size = panel.keptSize || { width: POPUP_WIDTH, height: EXPANDED_HEIGHT };
      try {
        await win.setSize({ width: size.width, height: size.height });
      } catch (error) {
        dlog(`${def.prefix}_CLOSE: setSize error - ${errorText(error)}`);
      }
      if (panel.keptPosition) {
        try {
          await win.setPosition({ x: panel.keptPosition.x, y: panel.keptPosition.y });
        } catch (error) {
          dlog(`${def.prefix}_CLOSE: setPosition error - ${errorText(error)}`);
        }
      }
    }
    panel.open = false;
    dlog(`${def.prefix}_CLOSE: ok`);
    return true;
  } finally {
    panel.busy = false;
  }
}

// ---------------------------------------------------------------------------------------------------
// History

function isExternalNumber(number) {
  return String(number == null ? '' : number).replace(/\D/g, '').length >= 7;
}

function formatHistTime(value) {
  try {
    const date = new Date(value);
    if (Number.isNaN(date.getTime())) return '';
    return date.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
  } catch (_) {
    return '';
  }
}

function formatDurationSec(value) {
  const seconds = Math.floor(Number(value));
  if (!Number.isFinite(seconds) || seconds <= 0) return '0s';
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3600) {
    const rest = seconds % 60;
    return rest ? `${Math.floor(seconds / 60)}m ${rest}s` : `${Math.floor(seconds / 60)}m`;
  }
  const minutes = Math.floor((seconds % 3600) / 60);
  const hours = Math.floor(seconds / 3600);
  return minutes ? `${hours}h ${minutes}m` : `${hours}h`;
}

function bestCallSummary(call) {
  const legs = call && Array.isArray(call.journey) ? call.journey.filter((leg) => leg && typeof leg === 'object') : [];
  const summarised = legs.find((leg) => typeof leg.summary === 'string' && leg.summary.trim() !== '');
  if (summarised) return summarised.summary.trim();
  const transcribed = legs.find((leg) => typeof leg.transcription === 'string' && leg.transcription.trim() !== '');
  if (!transcribed) return '';
  const text = transcribed.transcription.trim();
  return text.length > TRANSCRIPTION_EXCERPT ? text.slice(0, TRANSCRIPTION_EXCERPT) + '…' : text;
}

function lowerText(value) {
  return typeof value === 'string' ? value.toLowerCase() : '';
}

function plural(count, word) {
  return `${count} ${count === 1 ? word : word + 's'}`;
}

function countOf(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

function span(className, text) {
  const node = document.createElement('span');
  node.className = className;
  node.textContent = text;
  return node;
}

function ruledBox(className, text) {
  const box = document.createElement('div');
  box.className = className;
  box.textContent = text;
  return box;
}

function historyCallItem(call) {
  const dir = lowerText(call.direction);
  const status = lowerText(call.status);
  const incoming = dir === 'incoming';
  const missed = incoming && (status === 'missed' || status === 'no_answer');
  const item = document.createElement('li');
  item.className = 'hist-item hist-call' + (missed ? ' missed' : incoming ? ' incoming' : ' outgoing');

  const head = document.createElement('div');
  head.className = 'hist-head';
  const arrow = incoming ? '↓' : dir === 'outgoing' ? '↑' : '•';
  const label = missed ? 'Missed' : incoming ? 'Incoming' : dir === 'outgoing' ? 'Outgoing' : 'Call';
  head.append(span('hist-arrow', arrow), span('hist-label', label), span('hist-time', formatHistTime(call.start_time)));
  item.append(head);

  const meta = document.createElement('div');
  meta.className = 'hist-meta';
  const name = isPresent(call.extension_name) ? String(call.extension_name) : '';
  const extension = isPresent(call.extension) ? String(call.extension) : '';
  if (name || extension) {
    const withPart = span('hist-with', 'With: ' + (name || extension));
    if (name && extension) withPart.append(' ', span('hist-ext', '· ' + extension));
    meta.append(withPart, ' ');
  }
  meta.append(span('hist-duration', 'Duration: ' + formatDurationSec(call.duration)));
  item.append(meta);

  const summary = bestCallSummary(call);
  if (summary) item.append(ruledBox('hist-summary', summary));
  return item;
}

function historyMessageItem(message) {
  const incoming = lowerText(message.direction) === 'incoming';
  const item = document.createElement('li');
  item.className = 'hist-item hist-msg' + (incoming ? ' incoming' : ' outgoing');
  const head = document.createElement('div');
  head.className = 'hist-head';
  const channel = lowerText(message.channel || 'text') === 'whatsapp' ? 'WhatsApp' : 'SMS';
  head.append(
    span('hist-arrow', incoming ? '↓' : '↑'),
    span('hist-label', `${incoming ? 'Incoming' : 'Outgoing'} ${channel}`),
    span('hist-tag', 'MSG'),
    span('hist-time', formatHistTime(message.sent_time)),
  );
  item.append(head);
  if (isPresent(message.body)) item.append(ruledBox('hist-body', String(message.body)));
  return item;
}

function renderHistoryTimeline(data) {
  const record = data && typeof data === 'object' ? data : {};
  const counts = record.counts && typeof record.counts === 'object' ? record.counts : {};
  // A period of 0 days is a period; only a missing one takes the default.
  const days = record.days == null ? HISTORY_DEFAULT_DAYS : countOf(record.days);
  el('historySub').textContent =
    `${plural(countOf(counts.calls), 'call')} · ${plural(countOf(counts.messages), 'message')} · last ${days} days`;

  const list = el('historyList');
  const timeline = Array.isArray(record.timeline) ? record.timeline : [];
  const items = [];
  for (const entry of timeline) {
    if (!entry || typeof entry !== 'object') continue;
    if (entry.type === 'call' && entry.call && typeof entry.call === 'object') items.push(historyCallItem(entry.call));
    else if (entry.type === 'sms' && entry.message && typeof entry.message === 'object') {
      items.push(historyMessageItem(entry.message));
    }
  }
  if (items.length === 0) {
    const empty = document.createElement('li');
    empty.className = 'hist-empty';
    empty.append(span('hist-empty-icon', '📅'), span('hist-empty-text', 'No previous contact found'));
    items.push(empty);
  }
  list.replaceChildren(...items);
  list.scrollTop = 0;
  requestAnimationFrame(updateHistoryNavButtons);
}

function showHistoryLoading() {
  const loading = document.createElement('li');
  loading.className = 'panel-loading';
  loading.append(span('spinner', ''), span('panel-loading-text', 'Loading…'));
  el('historyList').replaceChildren(loading);
  el('historySub').textContent = 'Loading…';
}

async function fetchHistory() {
  if (historyState.fetching) return;
  historyState.fetching = true;
  showHistoryLoading();
  try {
    const data = parseMaybeJson(await invoke('get_caller_history', { number: remoteNumber }));
    renderHistoryTimeline(data);
    historyState.fetched = true;
    const counts = data && typeof data === 'object' && data.counts && typeof data.counts === 'object' ? data.counts : {};
    dlog(`HISTORY_FETCH: ok calls=${countOf(counts.calls)} msgs=${countOf(counts.messages)}`);
  } catch (error) {
    let message = 'Failed to load history';
    if (typeof error === 'string') message = error;
    else if (error && typeof error.message === 'string') message = error.message;
    dlog(`HISTORY_FETCH: error - ${message}`);
    const line = document.createElement('li');
    line.className = 'panel-error';
    line.textContent = message;
    el('historyList').replaceChildren(line);
    el('historySub').textContent = 'Error';
  } finally {
    historyState.fetching = false;
  }
}

function openHistory() {
  return openPanel('history', {
    precheck: () => {
      if (!remoteNumber) {
        dlog('HISTORY_OPEN: no remote number');
        return false;
      }
      if (!isExternalNumber(remoteNumber)) {
        dlog(`HISTORY_OPEN: skipped, internal/short number=${remoteNumber}`);
        return false;
      }
      if (!historyState.fetched) fetchHistory();
      return true;
    },
    openLine: `HISTORY_OPEN: ok remote=${remoteNumber}`,
  });
}

function closeHistory() {
  return closePanel('history');
}

function updateHistoryNavButtons() {
  const list = el('historyList');
  const scrollable = list.scrollHeight > list.clientHeight;
  el('historyUpBtn').disabled = list.scrollTop <= 0;
  el('historyDownBtn').disabled = !scrollable || list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
}

function scrollHistoryBy(direction) {
  const list = el('historyList');
  const first = list.firstElementChild;
  const step = first && first.offsetHeight > 0 ? first.offsetHeight : HISTORY_SCROLL_STEP;
  list.scrollTop = Math.max(0, Math.min(list.scrollHeight - list.clientHeight, list.scrollTop + direction * step));
  updateHistoryNavButtons();
}

function onHistoryWheel(event) {
  const list = el('historyList');
  if (list.scrollHeight <= list.clientHeight) return;
  event.preventDefault();
  let delta = event.deltaY;
  if (event.deltaMode === 1) delta *= WHEEL_LINE_PX;
  else if (event.deltaMode === 2) delta *= list.clientHeight;
  list.scrollTop = Math.max(0, Math.min(list.scrollHeight - list.clientHeight, list.scrollTop + delta));
  updateHistoryNavButtons();
}

// ---------------------------------------------------------------------------------------------------
// AI notes

function formatAiTime(value) {
  const date = new Date(value);
  if (value == null || value === '' || Number.isNaN(date.getTime())) return '';
  return date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
}

function renderAiPanel() {
  const body = el('aiBody');
  const note = handoff.note;
  if (!note) {
    body.replaceChildren(ruledBox('ai-empty', 'No notes for this call.'));
    return;
  }
  const parts = [];
  const summary = typeof note.summary === 'string' ? note.summary.trim() : '';
  if (summary) parts.push(ruledBox('ai-summary', summary));

  const meta = document.createElement('div');
  meta.className = 'ai-meta';
  const items = [];
  if (isPresent(note.agent_name)) items.push(String(note.agent_name));
  const time = formatAiTime(note.at);
  if (time) items.push(time);
  if (isPresent(note.sent_to)) items.push('sent to ' + String(note.sent_to));
  if (items.length) {
    // The first item leads in bold, whichever of the three it is.
    const strong = document.createElement('strong');
    strong.textContent = items[0];
    meta.append(strong);
    if (items.length > 1) meta.append(' · ' + items.slice(1).join(' · '));
  }
  if (meta.childNodes.length) parts.push(meta);

  const rows = Array.isArray(note.transcript)
    ? note.transcript.filter((row) => row && typeof row === 'object' && isPresent(row.text))
    : [];
  if (rows.length) {
    parts.push(span('ai-heading', 'The conversation'));
    for (const row of rows) {
      const caller = row.role === 'caller';
      const line = document.createElement('div');
      line.className = 'ai-line ' + (caller ? 'caller' : 'agent');
      line.append(span('ai-role', caller ? 'Caller' : 'Agent'), span('ai-text', String(row.text)));
      parts.push(line);
    }
  }
  if (!summary && rows.length === 0) parts.push(ruledBox('ai-empty', 'The agent handed this call off without notes.'));
  body.replaceChildren(...parts);
}

function openAiPanel() {
  return openPanel('ai', { beforeShow: renderAiPanel, openLine: 'AI_OPEN: ok' });
}

function closeAiPanel() {
  return closePanel('ai');
}

function applyHandoff(note) {
  if (!note || typeof note !== 'object' || Array.isArray(note) || note.via_agent !== true) return;
  el('aiTag').classList.remove('hidden');
  const agent = isPresent(note.agent_name) ? String(note.agent_name) : '';
  if (agent) el('aiPanelTitle').textContent = 'AI notes · ' + agent;
  if (note.notes === false) {
    el('aiBtn').title = `This call came through ${agent || 'the AI agent'}. Its notes are switched off on the agent.`;
    dlog('HANDOFF: via agent, notes switched off');
    return;
  }
  if (note.pending === true) {
    dlog('HANDOFF: via agent, note pending');
    return;
  }
  const first = !handoff.applied;
  handoff.note = note;
  handoff.applied = true;
  const button = el('aiBtn');
  button.disabled = false;
  button.classList.remove('off');
  button.classList.add('ready');
  if (panels.ai.open) renderAiPanel();
  const summary = typeof note.summary === 'string' ? note.summary : '';
  const transcript = Array.isArray(note.transcript) ? note.transcript.length : 0;
  dlog(`HANDOFF: note received summary_len=${summary.length} transcript=${transcript}`);
  // The panel opens by itself once, for the first note, and never over a minimised bar.
  if (first && !handoff.autoOpened && !minimizeState.minimized) {
    handoff.autoOpened = true;
    openAiPanel();
  }
}

function applyBufferedHandoff(answer) {
  if (answer == null || answer === '') return;
  let update;
  try {
    update = parseMaybeJson(answer);
  } catch (_) {
    return;
  }
  if (!update || typeof update !== 'object' || update.call_id == null || !sameCall(update.call_id)) return;
  window.__applyHandoff(update.handoff);
}

function onHandoffUpdate(event) {
  const update = (event && event.payload) || {};
  if (update.call_id != null && !sameCall(update.call_id)) {
    dlog(`HANDOFF_UPDATE: IGNORED - event for call ${update.call_id}, we are call ${currentCallId}`);
    return;
  }
  window.__applyHandoff(update.handoff);
}

// The hand-off lookup may have finished before this page subscribed; the host keeps its note.
function recoverHandoff() {
  if (direction === 'outgoing' || currentCallId == null) return;
  const callId = String(currentCallId);
  for (const delay of HANDOFF_REREAD_MS) {
    const timer = setTimeout(async () => {
      if (handoff.applied) return;
      try {
        applyBufferedHandoff(await invoke('get_pending_handoff', { callId }));
      } catch (error) {
        dlog(`INIT_HANDOFF_RECOVER: invoke failed: ${errorText(error)}`);
      }
    }, delay);
    _unlisteners.push(() => clearTimeout(timer));
  }
}

// ---------------------------------------------------------------------------------------------------
// Wiring

function initPanels() {
  if (!isExternalNumber(remoteNumber)) {
    el('historyBtn').classList.add('hidden');
    dlog(`HISTORY_BTN: hidden, internal/short number=${remoteNumber}`);
  }
  const on = (id, handler) => el(id).addEventListener('click', handler);
  on('historyBtn', () => (panels.history.open ? closeHistory() : openHistory()));
  on('historyCloseBtn', () => closeHistory());
  on('historyUpBtn', () => scrollHistoryBy(-1));
  on('historyDownBtn', () => scrollHistoryBy(1));
  el('historyList').addEventListener('wheel', onHistoryWheel, { passive: false });
  el('historyList').addEventListener('scroll', updateHistoryNavButtons);
  on('aiBtn', () => {
    if (!handoff.note) return;
    if (panels.ai.open) closeAiPanel();
    else openAiPanel();
  });
  on('aiCloseBtn', () => closeAiPanel());
  recoverHandoff();
}
