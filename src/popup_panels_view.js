// Draws the side panels from their state: which one is out (with its opener and the shell's class),
// the History list and sub-line, and the AI notes (tag, button, title, body). Service texts go in as
// text. The History list's scrolling is the list's own.
import { $, button, element, setShown } from './shared/dom.js';
import { isPresent } from './shared/records.js';
import { actions, state } from './popup_store_state.js';
import {
  bestCallSummary,
  countOf,
  formatAiTime,
  formatDurationSec,
  formatHistTime,
  lowerText,
  plural,
} from './popup_format.js';

const HISTORY_DEFAULT_DAYS = 90;
const HISTORY_SCROLL_STEP = 72;
const WHEEL_LINE_PX = 16;

const FRAMES = {
  history: { element: 'historyPanel', shellClass: 'history-open', opener: 'historyBtn' },
  ai: { element: 'aiPanel', shellClass: 'ai-open', opener: 'aiBtn' },
  contactForm: { element: 'contactFormPanel', shellClass: 'contact-form-open', opener: null },
};

const { call, handoff, history, panels } = state;

function historyCallItem(entry) {
  const dir = lowerText(entry.direction);
  const status = lowerText(entry.status);
  const incoming = dir === 'incoming';
  const missed = incoming && (status === 'missed' || status === 'no_answer');
  const item = element('li', 'hist-item hist-call' + (missed ? ' missed' : incoming ? ' incoming' : ' outgoing'));
  const head = element('div', 'hist-head');
  const arrow = incoming ? '↓' : dir === 'outgoing' ? '↑' : '•';
  const label = missed ? 'Missed' : incoming ? 'Incoming' : dir === 'outgoing' ? 'Outgoing' : 'Call';
  head.append(
    element('span', 'hist-arrow', arrow),
    element('span', 'hist-label', label),
    element('span', 'hist-time', formatHistTime(entry.start_time)),
  );
  const meta = element('div', 'hist-meta');
  const name = isPresent(entry.extension_name) ? String(entry.extension_name) : '';
  const extension = isPresent(entry.extension) ? String(entry.extension) : '';
  if (name || extension) {
    const withPart = element('span', 'hist-with', 'With: ' + (name || extension));
    if (name && extension) withPart.append(' ', element('span', 'hist-ext', '· ' + extension));
    meta.append(withPart, ' ');
  }
  meta.append(element('span', 'hist-duration', 'Duration: ' + formatDurationSec(entry.duration)));
  item.append(head, meta);
  const summary = bestCallSummary(entry);
  if (summary) item.append(element('div', 'hist-summary', summary));
  // The History is this caller's: Call dials the caller's number again.
  if (isPresent(call.remoteNumber)) {
    const again = button('hist-call-btn', 'Call', 'Call this number from your phone');
    again.setAttribute('aria-label', 'Call ' + String(call.remoteNumber));
    again.addEventListener('click', () => actions.callNumber(call.remoteNumber, 'history'));
    head.append(again);
  }
  return item;
}

function historyMessageItem(message) {
  const incoming = lowerText(message.direction) === 'incoming';
  const item = element('li', 'hist-item hist-msg' + (incoming ? ' incoming' : ' outgoing'));
  const head = element('div', 'hist-head');
  const channel = lowerText(message.channel || 'text') === 'whatsapp' ? 'WhatsApp' : 'SMS';
  head.append(
    element('span', 'hist-arrow', incoming ? '↓' : '↑'),
    element('span', 'hist-label', `${incoming ? 'Incoming' : 'Outgoing'} ${channel}`),
    element('span', 'hist-tag', 'MSG'),
    element('span', 'hist-time', formatHistTime(message.sent_time)),
  );
  item.append(head);
  if (isPresent(message.body)) item.append(element('div', 'hist-body', String(message.body)));
  return item;
}

// The sub-line and the items of a fetched history.
export function renderHistoryTimeline(data) {
  const record = data && typeof data === 'object' ? data : {};
  const counts = record.counts && typeof record.counts === 'object' ? record.counts : {};
  // A period of 0 days is a period; only a missing one takes the default.
  const days = record.days == null ? HISTORY_DEFAULT_DAYS : countOf(record.days);
  $('historySub').textContent =
    `${plural(countOf(counts.calls), 'call')} · ${plural(countOf(counts.messages), 'message')} · last ${days} days`;
  const items = [];
  for (const entry of Array.isArray(record.timeline) ? record.timeline : []) {
    if (!entry || typeof entry !== 'object') continue;
    if (entry.type === 'call' && entry.call && typeof entry.call === 'object') items.push(historyCallItem(entry.call));
    else if (entry.type === 'sms' && entry.message && typeof entry.message === 'object') {
      items.push(historyMessageItem(entry.message));
    }
  }
  if (items.length === 0) {
    const empty = element('li', 'hist-empty');
    empty.append(
      element('span', 'hist-empty-icon', '📅'),
      element('span', 'hist-empty-text', 'No previous contact found'),
    );
    items.push(empty);
  }
  const list = $('historyList');
  list.replaceChildren(...items);
  list.scrollTop = 0;
  requestAnimationFrame(updateHistoryNavButtons);
}

function drawHistory() {
  const list = $('historyList');
  if (history.status === 'loading') {
    const loading = element('li', 'panel-loading');
    loading.append(element('span', 'spinner', ''), element('span', 'panel-loading-text', 'Loading…'));
    list.replaceChildren(loading);
    $('historySub').textContent = 'Loading…';
  } else if (history.status === 'error') {
    list.replaceChildren(element('li', 'panel-error', history.error));
    $('historySub').textContent = 'Error';
  } else if (history.status === 'ok') {
    renderHistoryTimeline(history.data);
  }
}

function drawAiBody() {
  const body = $('aiBody');
  const note = handoff.note;
  if (!note) {
    body.replaceChildren(element('div', 'ai-empty', 'No notes for this call.'));
    return;
  }
  const parts = [];
  const summary = typeof note.summary === 'string' ? note.summary.trim() : '';
  if (summary) parts.push(element('div', 'ai-summary', summary));
  const items = [];
  if (isPresent(note.agent_name)) items.push(String(note.agent_name));
  const time = formatAiTime(note.at);
  if (time) items.push(time);
  if (isPresent(note.sent_to)) items.push('sent to ' + String(note.sent_to));
  if (items.length) {
    // The first item leads in bold, whichever of the three it is.
    const meta = element('div', 'ai-meta');
    meta.append(element('strong', '', items[0]));
    if (items.length > 1) meta.append(' · ' + items.slice(1).join(' · '));
    parts.push(meta);
  }
  const rows = Array.isArray(note.transcript)
    ? note.transcript.filter((row) => row && typeof row === 'object' && isPresent(row.text))
    : [];
  if (rows.length) {
    parts.push(element('span', 'ai-heading', 'The conversation'));
    for (const row of rows) {
      const caller = row.role === 'caller';
      const line = element('div', 'ai-line ' + (caller ? 'caller' : 'agent'));
      line.append(
        element('span', 'ai-role', caller ? 'Caller' : 'Agent'),
        element('span', 'ai-text', String(row.text)),
      );
      parts.push(line);
    }
  }
  if (!summary && rows.length === 0)
    parts.push(element('div', 'ai-empty', 'The agent handed this call off without notes.'));
  body.replaceChildren(...parts);
}

function drawAi() {
  setShown($('aiTag'), handoff.viaAgent);
  if (handoff.agentName) $('aiPanelTitle').textContent = 'AI notes · ' + handoff.agentName;
  const button = $('aiBtn');
  if (handoff.buttonTitle) button.title = handoff.buttonTitle;
  button.disabled = !handoff.note;
  button.classList.toggle('off', !handoff.note);
  button.classList.toggle('ready', !!handoff.note);
}

export function renderPanels() {
  if (!call.active) return;
  setShown($('historyBtn'), !history.buttonHidden);
  for (const [name, frame] of Object.entries(FRAMES)) {
    const shown = panels[name].shown;
    setShown($(frame.element), shown);
    if (frame.opener) $(frame.opener).classList.toggle('active', shown);
    $('popupShell').classList.toggle(frame.shellClass, shown);
  }
  // Each body keeps the revision it was drawn for (the markup's is 0): the list's scrolling and the
  // note stay as they are until their data moves on.
  const list = $('historyList');
  if ((list.dataset.drawnFor ?? '0') !== String(history.revision)) {
    list.dataset.drawnFor = String(history.revision);
    drawHistory();
  }
  drawAi();
  const body = $('aiBody');
  if ((body.dataset.drawnFor ?? '0') !== String(handoff.revision)) {
    body.dataset.drawnFor = String(handoff.revision);
    drawAiBody();
  }
}

function updateHistoryNavButtons() {
  const list = $('historyList');
  const scrollable = list.scrollHeight > list.clientHeight;
  $('historyUpBtn').disabled = list.scrollTop <= 0;
  $('historyDownBtn').disabled = !scrollable || list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
}

function scrollHistoryTo(offset) {
  const list = $('historyList');
  list.scrollTop = Math.max(0, Math.min(list.scrollHeight - list.clientHeight, offset));
  updateHistoryNavButtons();
}

function scrollHistoryBy(direction) {
  const list = $('historyList');
  const first = list.firstElementChild;
  const step = first && first.offsetHeight > 0 ? first.offsetHeight : HISTORY_SCROLL_STEP;
  scrollHistoryTo(list.scrollTop + direction * step);
}

function onHistoryWheel(event) {
  const list = $('historyList');
  if (list.scrollHeight <= list.clientHeight) return;
  event.preventDefault();
  let delta = event.deltaY;
  if (event.deltaMode === 1) delta *= WHEEL_LINE_PX;
  else if (event.deltaMode === 2) delta *= list.clientHeight;
  scrollHistoryTo(list.scrollTop + delta);
}

export function bindHistoryScrolling() {
  $('historyUpBtn').addEventListener('click', () => scrollHistoryBy(-1));
  $('historyDownBtn').addEventListener('click', () => scrollHistoryBy(1));
  $('historyList').addEventListener('wheel', onHistoryWheel, { passive: false });
  $('historyList').addEventListener('scroll', updateHistoryNavButtons);
}
