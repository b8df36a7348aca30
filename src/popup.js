'use strict';

// The popup page: shows one call (caller, CRM contact card, timer), drives the call through the host's
// call-control commands, follows the host's call-state events and rings while the call rings.
// A standby popup loads this page without call data and waits to be navigated to a call; every load
// starts from nothing, so all state below lives for one page load only.

// ---------------------------------------------------------------------------------------------------
// Constants

const FIELDS_PER_PAGE = 2;
const LINKS_PER_PAGE = 5;
const ALIVE_INTERVAL_MS = 10000;
const INTEGRATION_RETRY_MS = 300;
const TIMER_TICK_MS = 1000;
const START_TIME_TOLERANCE_MS = 60000;

const POPUP_WIDTH = 350;
const MINIMIZED_HEIGHT = 40;
const EXPANDED_HEIGHT = 248;
const DOCK_TASKBAR_MARGIN = 48;
const DOCK_EDGE_MARGIN = 8;

const RECONCILE_INTERVAL_MS = 250;
const CALL_ID_WAIT_STEP_MS = 20;
const CALL_ID_WAIT_STEPS = 50;
const TRANSFER_ERROR_MS = 3000;
const POSITION_SAVE_QUIET_MS = 500;

const RING_CYCLE_MS = 1500;
const RINGTONE_MAX_MS = 20000;
const RINGTONE_FREQS = {
  classic: [440, 480],
  soft: [350, 400],
  urgent: [520, 580],
  chime: [523, 659],
};
const RING_BURST_OFFSETS_S = [0, 1.0];
const RING_BURST_S = 0.8;
const RING_TAIL_S = 0.01;
const RING_GAIN_PER_TONE = 0.08;

// ---------------------------------------------------------------------------------------------------
// Page state

let currentCallId = null;
let contacts = [];
let currentContactIndex = 0;
let remoteName = '';
let remoteNumber = '';
let direction = 'incoming';
let callStartTime = null;
let timerInterval = null;

let _defaultLinks = [];
let _extTrackingId = null;
let _xsiCallId = null;
const _fieldPages = {};
let linksPage = 0;
let linksItems = [];

// Subscriptions and stoppers that cleanupAll ends: functions, or pending subscriptions yielding one.
const _unlisteners = [];

let currentUIState = '';
let reconcileStarted = false;

// Values in force until the settings arrive.
const pageSettings = {
  ringtoneEnabled: true,
  ringtoneType: 'classic',
  ringtoneVolume: 0.7,
  wrapUpSeconds: 0,
  linkOpenMode: 'tab',
};
let __settingsReady = Promise.resolve();

// The ring: one audio context per ring, the cycle interval and the watchdog.
const ring = { context: null, interval: null, watchdog: null, generation: 0 };

// The side panels (history, AI notes, contact form) each keep an open and a busy flag, and while open
// the window's size and place before it widened; the position save stays away from a widened window.
const panels = {
  history: { open: false, busy: false, keptSize: null, keptPosition: null },
  ai: { open: false, busy: false, keptSize: null, keptPosition: null },
  contactForm: { open: false, busy: false, keptSize: null, keptPosition: null },
};

// The inputs that want typed keys now (the transfer target, the contact form). The popup never takes
// the focus by itself; only while one of these is open does its window accept it.
const keyboardWanted = new Set();

// The last answer the state check saw; an equal answer is not applied (nor logged) again.
let lastStateAnswer = null;

// Set by a press on the window's drag handle: only moves the user makes by dragging are saved.
let userDragging = false;

const minimizeState = { minimized: false, busy: false, keptPosition: null };
let transferErrorTimer = null;

const el = (id) => document.getElementById(id);

// ---------------------------------------------------------------------------------------------------
// The host

// Every host call goes through here: a missing bridge or a throwing method becomes a rejection.
function callBridge(method, ...args) {
  const bridge = window.quendal;
  if (!bridge || typeof bridge[method] !== 'function') return Promise.reject('host bridge unavailable');
  try {
    return Promise.resolve(bridge[method](...args));
  } catch (error) {
    return Promise.reject(error);
  }
}

function invoke(command, args = {}) {
  return callBridge('invoke', command, args);
}

function listen(event, handler) {
  return callBridge('listen', event, handler);
}

// A subscription whose stopper cleanupAll runs; a refused subscription is only written to the console.
function subscribe(event, handler) {
  const subscription = listen(event, handler);
  subscription.catch((error) => console.error(`popup: no "${event}" events`, error));
  _unlisteners.push(subscription);
}

function currentWindow() {
  const bridge = window.quendal;
  if (!bridge || !bridge.window) throw new Error('host window unavailable');
  return bridge.window;
}

async function shellOpen(address) {
  const bridge = window.quendal;
  if (!bridge || !bridge.shell || typeof bridge.shell.open !== 'function') throw new Error('host shell unavailable');
  await bridge.shell.open(address);
}

// The text an error carries: the host rejects with a plain text, scripts throw Error objects.
function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// The window accepts the focus while an input wants keys, and gives it up when the last one closes.
// Asking again while one is open brings the focus back after the user clicked elsewhere.
function wantKeyboard(reason, wanted) {
  const before = keyboardWanted.size > 0;
  if (wanted) keyboardWanted.add(reason);
  else keyboardWanted.delete(reason);
  const now = keyboardWanted.size > 0;
  if (!wanted && before === now) return;
  let win;
  try {
    win = currentWindow();
  } catch (_) {
    return;
  }
  if (typeof win.setFocusable !== 'function') return;
  Promise.resolve(win.setFocusable(now)).catch((error) => {
    dlog(`FOCUS: ${now ? 'accept' : 'release'} failed - ${errorText(error)}`);
  });
}

// A known id goes to the host as text, an unknown one as null (never as an empty text).
function idText(value) {
  return value == null || value === '' ? null : String(value);
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// ---------------------------------------------------------------------------------------------------
// Telemetry: every line goes to the host's log

async function dlog(message) {
  try {
    await invoke('log_from_popup', { message: String(message) });
  } catch (_) {
    // A lost log line must never disturb the call.
  }
}

function dlogPerf(event, extras = {}) {
  const parts = [event, 'call_id=' + (currentCallId == null ? 'none' : currentCallId), 'client_ts=' + Date.now()];
  for (const [key, value] of Object.entries(extras)) parts.push(key + '=' + value);
  return dlog(parts.join(' '));
}

window.addEventListener('error', (event) => {
  const stack = (event.error && event.error.stack) || 'n/a';
  dlog(`JS_ERROR: ${event.message} @ ${event.filename}:${event.lineno}:${event.colno} stack=${stack}`);
});

window.addEventListener('unhandledrejection', (event) => {
  const reason = event.reason;
  const message = reason && reason.message ? reason.message : reason;
  const stack = (reason && reason.stack) || 'n/a';
  dlog(`JS_UNHANDLED_REJECTION: ${message} stack=${stack}`);
});

window.addEventListener('pagehide', () => {
  cleanupAll();
});

// ---------------------------------------------------------------------------------------------------
// Reading and formatting

function getCallData() {
  const raw = new URLSearchParams(window.location.search).get('data');
  if (raw == null) return null;
  try {
    const data = JSON.parse(raw);
    return data && typeof data === 'object' && !Array.isArray(data) ? data : null;
  } catch (error) {
    console.error('popup: call data does not parse', error);
    return null;
  }
}

// Absent, null, false, the empty text and 0 all count as "no value" in the service's records.
function isPresent(value) {
  return value !== undefined && value !== null && value !== false && value !== '' && value !== 0;
}

function formatPhoneNumber(number) {
  if (number == null || number === '') return '';
  const text = String(number);
  let digits = text.replace(/\D/g, '');
  if (digits.length === 11 && digits.startsWith('1')) digits = digits.slice(1);
  else if (digits.length !== 10) return text;
  return `(${digits.slice(0, 3)}) ${digits.slice(3, 6)}-${digits.slice(6)}`;
}

function escapeHtml(text) {
  if (text == null || text === '') return '';
  const holder = document.createElement('div');
  holder.textContent = String(text);
  return holder.innerHTML;
}

// Epoch milliseconds of the call's start; a bare "YYYY-MM-DD hh:mm:ss" is UTC.
function parseStartTime(value) {
  let ms = NaN;
  if (typeof value === 'number') {
    ms = value;
  } else if (typeof value === 'string') {
    let text = value;
    if (!text.includes('Z') && !text.includes('+') && !text.includes('T')) text = text.replace(' ', 'T') + 'Z';
    ms = Date.parse(text);
  }
  const now = Date.now();
  if (!Number.isFinite(ms) || ms > now + START_TIME_TOLERANCE_MS) return now;
  return ms;
}

function updateTimer() {
  if (callStartTime == null) return;
  const seconds = Math.max(0, Math.floor((Date.now() - callStartTime) / 1000));
  const minutes = String(Math.floor(seconds / 60)).padStart(2, '0');
  el('timer').textContent = `${minutes}:${String(seconds % 60).padStart(2, '0')}`;
}

function startTimer(startValue) {
  callStartTime = parseStartTime(startValue);
  updateTimer();
  timerInterval = setInterval(updateTimer, TIMER_TICK_MS);
}

function stopTimer() {
  if (timerInterval != null) clearInterval(timerInterval);
  timerInterval = null;
}

// ---------------------------------------------------------------------------------------------------
// The contact card

function makeButton(className, text, title) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = className;
  button.textContent = text;
  if (title) button.title = title;
  return button;
}

function setCallerName(text) {
  el('callerName').querySelector('.caller-name-text').textContent = text;
}

function hasOpenableUrl(link) {
  return !!link && typeof link.url === 'string' && link.url !== '' && link.url !== 'mailto:';
}

function linkInitials(link) {
  if (isPresent(link.initials)) return String(link.initials);
  return (typeof link.name === 'string' && link.name !== '' ? link.name.slice(0, 2) : '??').toUpperCase();
}

function contactDisplayName(fields) {
  const contactField = fields.find((f) => f && f.name === 'Contact' && isPresent(f.value));
  if (contactField) return String(contactField.value);
  const nameField = fields.find(
    (f) => f && typeof f.name === 'string' && /name/i.test(f.name) && f.name !== 'Company' && isPresent(f.value),
  );
  return nameField ? String(nameField.value) : null;
}

function fieldRows(fields) {
  return fields.filter(
    (f) => f && !f.is_phone && isPresent(f.value) && f.name !== 'Contact' && f.show_in_fields !== false,
  );
}

function openContactFormHook(contactId, prefill) {
  if (typeof window._openContactForm === 'function') window._openContactForm(contactId, prefill);
}

function renderNoRecord() {
  const message = el('noRecordMsg');
  const add = makeButton('add-contact-btn', '+ Add', 'Add a new contact for this caller');
  add.addEventListener('click', () => openContactFormHook(null, {}));
  message.replaceChildren(document.createTextNode('No records found'), document.createTextNode(' '), add);
  message.classList.remove('hidden');
  el('fieldsSection').classList.add('hidden');
  linksItems = _defaultLinks.filter(hasOpenableUrl);
  renderLinksPage();
}

function renderFieldsPage(contactIndex, rows) {
  const section = el('fieldsSection');
  const pageCount = Math.max(1, Math.ceil(rows.length / FIELDS_PER_PAGE));
  let page = _fieldPages[contactIndex] || 0;
  if (page >= pageCount) page = 0;
  _fieldPages[contactIndex] = page;

  const shown = rows.slice(page * FIELDS_PER_PAGE, page * FIELDS_PER_PAGE + FIELDS_PER_PAGE);
  const lines = [];
  for (let i = 0; i < FIELDS_PER_PAGE; i++) {
    const field = shown[i];
    const row = document.createElement('div');
    row.className = 'field-row';
    const name = document.createElement('span');
    name.className = 'field-name';
    const value = document.createElement('span');
    value.className = 'field-value';
    if (field) {
      name.textContent = String(field.name);
      value.textContent = String(field.value);
      value.title = String(field.value);
    } else {
      row.classList.add('invisible');
    }
    const up = i === 0;
    const arrow = makeButton('field-arrow', up ? '▲' : '▼', up ? 'Previous' : 'More');
    arrow.disabled = up ? page === 0 : page >= pageCount - 1;
    arrow.addEventListener('click', () => {
      _fieldPages[contactIndex] = page + (up ? -1 : 1);
      renderFieldsPage(contactIndex, rows);
    });
    row.append(name, value, arrow);
    lines.push(row);
  }
  section.replaceChildren(...lines);
}

function renderCurrentContact() {
  dlog(`RENDER: contactIdx=${currentContactIndex}/${contacts.length} callId=${currentCallId}`);
  el('fieldsSection').replaceChildren();
  el('linksSection').replaceChildren();
  linksPage = 0;
  linksItems = [];
  el('callerCompany').classList.add('hidden');

  const nav = el('contactNav');
  if (contacts.length > 1) {
    el('contactCounter').textContent = `${currentContactIndex + 1}/${contacts.length}`;
    nav.classList.remove('hidden');
  } else {
    nav.classList.add('hidden');
  }

  // An edit button belongs to the contact drawn with it; a card without that contact (another
  // contact, or none after a party change) must not offer to edit it.
  for (const old of el('callerName').querySelectorAll('.edit-contact-btn')) old.remove();

  if (contacts.length === 0) {
    renderNoRecord();
    return;
  }

  el('noRecordMsg').classList.add('hidden');
  el('fieldsSection').classList.remove('hidden');
  const contact = contacts[currentContactIndex] && typeof contacts[currentContactIndex] === 'object'
    ? contacts[currentContactIndex]
    : {};
  const fields = Array.isArray(contact.fields) ? contact.fields : [];

  const name = contactDisplayName(fields);
  if (name != null) setCallerName(name);
  if (isPresent(contact.id)) {
    const edit = makeButton('edit-contact-btn', '✎', 'Edit this contact');
    const contactId = contact.id;
    edit.addEventListener('click', () => openContactFormHook(contactId, collectContactValues(contact)));
    el('callerName').append(edit);
  }

  renderFieldsPage(currentContactIndex, fieldRows(fields));

  if (Array.isArray(contact.links)) {
    const withUrl = contact.links.filter(hasOpenableUrl);
    const summary = withUrl.map((l) => ({ n: l.name || l.initials, u: addressForLog(String(l.url)) }));
    dlog(`RENDER_LINKS: total=${contact.links.length} withUrl=${withUrl.length} links=${JSON.stringify(summary)}`);
    linksItems = withUrl;
    renderLinksPage();
  } else {
    dlog('RENDER_LINKS: no links on contact');
  }
}

// Every named field of a contact as name -> value text, for the edit form.
function collectContactValues(contact) {
  const values = {};
  const fields = contact && Array.isArray(contact.fields) ? contact.fields : [];
  for (const field of fields) {
    if (!field || typeof field.name !== 'string' || field.name === '') continue;
    values[field.name] = field.value == null ? '' : String(field.value);
  }
  return values;
}

function renderLinksPage() {
  const section = el('linksSection');
  section.replaceChildren();
  if (linksItems.length === 0) return;
  const pageCount = Math.ceil(linksItems.length / LINKS_PER_PAGE);
  if (linksPage > pageCount - 1) linksPage = pageCount - 1;

  if (pageCount > 1 && linksPage > 0) {
    const back = makeButton('link-arrow', '◄', 'Previous');
    back.addEventListener('click', () => {
      linksPage -= 1;
      renderLinksPage();
    });
    section.append(back);
  }
  for (const link of linksItems.slice(linksPage * LINKS_PER_PAGE, (linksPage + 1) * LINKS_PER_PAGE)) {
    section.append(linkTile(link));
  }
  if (linksPage < pageCount - 1) {
    const forward = makeButton('link-arrow', '►', 'More');
    forward.addEventListener('click', () => {
      linksPage += 1;
      renderLinksPage();
    });
    section.append(forward);
  }
}

function linkTile(link) {
  const initials = linkInitials(link);
  const tile = document.createElement('button');
  tile.type = 'button';
  tile.className = 'link-tile';
  tile.title = link.display_name || link.name || initials;
  if (isPresent(link.image_url)) {
    const image = document.createElement('img');
    image.src = String(link.image_url);
    image.alt = initials;
    tile.append(image);
  } else {
    const label = document.createElement('span');
    label.className = 'link-initials';
    label.textContent = initials;
    tile.append(label);
  }
  tile.addEventListener('click', () => openLink(link, initials));
  return tile;
}

// A CRM address reaches the log as its scheme, host and path length only: its path, query and
// fragment may carry session ids and tokens.
function addressForLog(url) {
  try {
    const address = new URL(url);
    const host = address.hostname ? `//${address.hostname}` : '';
    return `${address.protocol}${host} (path ${address.pathname.length})`;
  } catch (_) {
    return '(unreadable address)';
  }
}

async function openLink(link, initials) {
  try {
    const url = typeof link.url === 'string' ? link.url : '';
    const mode = pageSettings.linkOpenMode;
    dlog(`LINK_CLICK: name=${link.name} initials=${initials} url=${url ? addressForLog(url) : 'EMPTY'} mode=${mode}`);
    if (!url) {
      dlog('LINK_CLICK: SKIPPED - no URL');
      return;
    }
    if (mode === 'window') {
      try {
        await invoke('open_in_new_window', { url });
        dlog('LINK_CLICK: opened in new window');
      } catch (error) {
        const reason = errorText(error).split(url).join(addressForLog(url));
        dlog(`LINK_CLICK: new-window failed (${reason}), falling back to shell open`);
        await shellOpen(url);
      }
    } else {
      await shellOpen(url);
      dlog('LINK_CLICK: opened in new tab');
    }
  } catch (error) {
    dlog(`LINK_CLICK: ERROR - ${errorText(error)}`);
  }
}

// ---------------------------------------------------------------------------------------------------
// Integration data that reaches the card after the popup appeared

function sameCall(callId) {
  return currentCallId != null && String(callId) === String(currentCallId);
}

function parseMaybeJson(answer) {
  return typeof answer === 'string' ? JSON.parse(answer) : answer;
}

function applyBufferedIntegration(answer) {
  if (answer == null || answer === '' || contacts.length > 0) return;
  let update;
  try {
    update = parseMaybeJson(answer);
  } catch (_) {
    return;
  }
  if (!update || typeof update !== 'object' || update.call_id == null || !sameCall(update.call_id)) return;
  if (Array.isArray(update.integration) && update.integration.length > 0) {
    dlog(`INIT_INTEGRATION_RECOVER: from buffer, contacts=${update.integration.length}`);
    contacts = update.integration;
    if (currentContactIndex >= contacts.length) currentContactIndex = 0;
    renderCurrentContact();
  }
  if (Array.isArray(update.default_links) && update.default_links.length > 0) {
    _defaultLinks = update.default_links;
    if (contacts.length === 0) {
      dlog('INIT_INTEGRATION_RECOVER: no contacts, rendering defaults from buffer');
      renderCurrentContact();
    }
  }
}

// The lookup may have finished before this page subscribed; the host keeps its result for the call.
async function recoverIntegration() {
  const callId = String(currentCallId);
  try {
    applyBufferedIntegration(await invoke('get_pending_integration', { callId }));
  } catch (error) {
    dlog(`INIT_INTEGRATION_RECOVER: invoke failed: ${errorText(error)}`);
  }
  await sleep(INTEGRATION_RETRY_MS);
  if (contacts.length > 0) return;
  dlog('INIT_INTEGRATION_RECOVER: retry at +300ms (contacts still empty)');
  try {
    applyBufferedIntegration(await invoke('get_pending_integration', { callId }));
  } catch (error) {
    dlog(`INIT_INTEGRATION_RECOVER retry: invoke failed: ${errorText(error)}`);
  }
}

function onIntegrationUpdate(event) {
  const update = (event && event.payload) || {};
  if (update.call_id != null && !sameCall(update.call_id)) {
    dlog(`INTEGRATION_UPDATE: IGNORED - event for call ${update.call_id}, we are call ${currentCallId}`);
    return;
  }
  const integration = Array.isArray(update.integration) ? update.integration : [];
  const defaults = Array.isArray(update.default_links) ? update.default_links : [];
  dlog(`INTEGRATION_UPDATE: received contacts=${integration.length} defaults=${defaults.length}`);
  // An empty answer never clears a card already shown.
  if (integration.length > 0) {
    if (JSON.stringify(integration) !== JSON.stringify(contacts)) {
      dlog('INTEGRATION_UPDATE: data changed, re-rendering');
      contacts = integration;
      if (currentContactIndex >= contacts.length) currentContactIndex = 0;
      renderCurrentContact();
    } else {
      dlog('INTEGRATION_UPDATE: data unchanged, skipping render');
    }
  }
  if (defaults.length > 0) {
    _defaultLinks = defaults;
    if (contacts.length === 0) {
      dlog('INTEGRATION_UPDATE: no contacts, rendering defaults');
      renderCurrentContact();
    }
  }
}

// The call moved to another party (a transfer reached us, for example): a fresh card for the new one.
function applyPartyChange(name, number) {
  const newName = name == null ? '' : String(name);
  const newNumber = number == null ? '' : String(number);
  if (newName === remoteName && newNumber === remoteNumber) return;
  dlog(`PARTY_CHANGE: call=${currentCallId} ${remoteNumber} -> ${newNumber}`);
  remoteName = newName;
  remoteNumber = newNumber;
  contacts = [];
  currentContactIndex = 0;
  setCallerName(remoteName || 'Unknown caller');
  el('callerNumber').textContent = formatPhoneNumber(remoteNumber);
  renderCurrentContact();
}

// ---------------------------------------------------------------------------------------------------
// Call controls and call state

function show(id) {
  el(id).classList.remove('hidden');
}

function hide(id) {
  el(id).classList.add('hidden');
}

// Drops a click that arrives while the previous one on the same button is still running.
function withBusy(button, handler) {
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

function setDot(answered) {
  el('statusDot').className = answered ? 'status-dot answered' : 'status-dot';
}

function showRingingControls() {
  show('answerBtn');
  show('declineBtn');
  show('silenceBtn');
  hide('endBtn');
  hide('transferBtn');
  setDot(false);
  el('callStatus').textContent = 'Ringing';
  startRingtone();
}

function showConnectedButtons() {
  for (const id of ['answerBtn', 'declineBtn', 'silenceBtn', 'resumeBtn']) hide(id);
  for (const id of ['endBtn', 'holdBtn', 'transferBtn']) show(id);
}

function setHoldButtons(held) {
  el('holdBtn').classList.toggle('hidden', held);
  el('resumeBtn').classList.toggle('hidden', !held);
}

function showConnectedControls() {
  showConnectedButtons();
  setDot(true);
  el('callStatus').textContent = 'Connected';
  stopRingtone();
}

// The host's word on the call. Only what it reports sets `currentUIState`; clicks never do.
function applyCallState(status) {
  if (status == null || status === '') return;
  dlog(`STATE_APPLY: call=${currentCallId} status=${status} prev=${currentUIState || '(init)'}`);
  const held = status === 'held';
  if (status === 'answered') showConnectedButtons();
  else if (held || status === 'resumed') setHoldButtons(held);
  else return;
  setDot(!held);
  el('headerTitle').textContent = held ? 'On hold' : 'Active call';
  el('callStatus').textContent = held ? 'On hold' : 'Connected';
  stopRingtone();
  currentUIState = held ? 'held' : 'answered';
}

function onCallStateUpdate(event) {
  const update = (event && event.payload) || {};
  if (update.call_id != null && !sameCall(update.call_id)) {
    dlog(`STATE_EVENT: IGNORED - event for call ${update.call_id}, we are call ${currentCallId}`);
    return;
  }
  if (update.xsi_call_id != null && update.xsi_call_id !== '') _xsiCallId = String(update.xsi_call_id);
  if ('remote_number' in update || 'remote_name' in update) {
    applyPartyChange(update.remote_name, update.remote_number);
  }
  dlog(`STATE_EVENT: call=${currentCallId} received=${update.status}`);
  applyCallState(update.status);
}

function callActionArgs(action, extra = {}) {
  return { action, remoteNumber, ...extra, extTrackingId: idText(_extTrackingId), xsiCallId: idText(_xsiCallId) };
}

async function onAnswer() {
  dlog(`BTN_ANSWER: call=${currentCallId} remote=${remoteNumber}`);
  showConnectedControls();
  el('headerTitle').textContent = 'Active call';
  try {
    await invoke('xsi_call_action', callActionArgs('answer', { answerDevice: null }));
    dlog('BTN_ANSWER: XSI success');
  } catch (error) {
    dlog(`BTN_ANSWER: XSI error - ${errorText(error)}`);
  }
}

// Decline and End close the popup at once; the host finishes the request whether or not the page lives.
async function closingAction(action, tag) {
  dlog(`${tag}: call=${currentCallId} remote=${remoteNumber}`);
  dismissAndClose();
  try {
    await invoke('xsi_call_action', callActionArgs(action));
  } catch (error) {
    dlog(`${tag}: error - ${errorText(error)}`);
  }
}

// Hold and Resume switch the view at once and put it back when the request fails.
async function holdOrResume(action, tag) {
  dlog(`${tag}: call=${currentCallId} remote=${remoteNumber}`);
  const holding = action === 'hold';
  const dot = el('statusDot').className;
  const status = el('callStatus').textContent;
  setHoldButtons(holding);
  setDot(!holding);
  el('callStatus').textContent = holding ? 'On hold' : 'Connected';
  try {
    await invoke('xsi_call_action', callActionArgs(action));
    dlog(`${tag}: XSI success`);
  } catch (error) {
    setHoldButtons(!holding);
    el('statusDot').className = dot;
    el('callStatus').textContent = status;
    dlog(`${tag}: XSI error - ${errorText(error)}`);
  }
}

function showTransferError(text) {
  const box = el('transferError');
  box.textContent = text;
  box.classList.remove('hidden');
  if (transferErrorTimer != null) clearTimeout(transferErrorTimer);
  transferErrorTimer = setTimeout(() => {
    transferErrorTimer = null;
    box.classList.add('hidden');
    box.textContent = '';
  }, TRANSFER_ERROR_MS);
}

async function onTransferGo() {
  const target = el('transferNumber').value.trim();
  if (!target) return;
  hide('transferError');
  try {
    await invoke('xsi_call_action', callActionArgs('transfer', { remoteNumber: target, transferFrom: remoteNumber }));
  } catch (error) {
    dlog(`BTN_TRANSFER: error - ${errorText(error)}`);
    showTransferError(typeof error === 'string' ? error : 'Transfer failed');
    return;
  }
  await dismissAndClose();
}

async function dismissAndClose() {
  await cleanupAll();
  await dlogPerf('perf.popup_closed', { wrap_up_cfg_s: pageSettings.wrapUpSeconds });
  if (currentCallId != null) {
    try {
      await invoke('dismiss_call', { callId: String(currentCallId) });
    } catch (_) {
      // The popup closes all the same.
    }
  }
  try {
    await currentWindow().close();
  } catch (error) {
    console.error('popup: window close failed', error);
  }
}

// Ends the timer, the ring and every subscription. Never waits on a subscription still being set up,
// so a slow host cannot keep a dismissed popup open.
function cleanupAll() {
  stopTimer();
  stopRingtone();
  while (_unlisteners.length > 0) {
    const entry = _unlisteners.pop();
    try {
      if (typeof entry === 'function') {
        entry();
      } else if (entry && typeof entry.then === 'function') {
        entry.then(
          (unlisten) => {
            if (typeof unlisten === 'function') unlisten();
          },
          () => {},
        );
      }
    } catch (_) {
      // One failing clean-up does not stop the others.
    }
  }
  return Promise.resolve();
}

// The host records each call's last state; a state sent before this page subscribed is read here.
async function startupStateSync() {
  for (let i = 0; i < CALL_ID_WAIT_STEPS && currentCallId == null; i++) await sleep(CALL_ID_WAIT_STEP_MS);
  if (currentCallId == null) return;
  try {
    const cached = await invoke('get_call_state', { callId: String(currentCallId) });
    if (typeof cached === 'string') lastStateAnswer = cached;
    if (typeof cached === 'string' && cached !== '') {
      dlog(`STATE_SYNC: call=${currentCallId} cached=${cached}`);
      applyCallState(cached);
    }
  } catch (error) {
    dlog(`STATE_SYNC: error ${errorText(error)}`);
  }
  startStateReconcile();
}

// Polls the host's record until the view shows an answered or held call, in case an event was lost.
function startStateReconcile() {
  if (reconcileStarted) return;
  reconcileStarted = true;
  const interval = setInterval(async () => {
    if (currentCallId == null) return;
    if (currentUIState === 'answered' || currentUIState === 'held') {
      clearInterval(interval);
      return;
    }
    try {
      const cached = await invoke('get_call_state', { callId: String(currentCallId) });
      // A ringing call answers "ringing" on every tick: only a change is applied and logged.
      if (typeof cached !== 'string' || cached === lastStateAnswer) return;
      lastStateAnswer = cached;
      if (cached !== '' && cached !== currentUIState) {
        dlog(`STATE_RECONCILE: call=${currentCallId} cached=${cached} applying`);
        applyCallState(cached);
      }
    } catch (_) {
      // The next tick asks again.
    }
  }, RECONCILE_INTERVAL_MS);
  _unlisteners.push(() => clearInterval(interval));
}

// ---------------------------------------------------------------------------------------------------
// Minimise and dock, position save

function setMinimizedView(minimized) {
  el('popupContainer').classList.toggle('minimized', minimized);
  el('popupShell').classList.toggle('minimized', minimized);
  const button = el('minimizeBtn');
  button.textContent = minimized ? '▢' : '–';
  button.title = minimized ? 'Expand' : 'Minimize';
}

async function minimizePopup(win) {
  let kept = null;
  try {
    kept = await win.outerPosition();
  } catch (error) {
    dlog(`BTN_MINIMIZE: outerPosition error - ${errorText(error)}`);
  }
  minimizeState.keptPosition = kept;
  minimizeState.minimized = true;
  setMinimizedView(true);
  try {
    await win.setSize({ width: POPUP_WIDTH, height: MINIMIZED_HEIGHT });
  } catch (error) {
    dlog(`BTN_MINIMIZE: setSize error - ${errorText(error)}`);
  }
  const monitor = await win.currentMonitor();
  if (monitor && kept) {
    // Dock the bar just above the taskbar, keeping its column.
    const scale = await win.scaleFactor();
    const bottom = monitor.position.y + monitor.size.height;
    const y =
      bottom -
      Math.round(DOCK_TASKBAR_MARGIN * scale) -
      Math.round(MINIMIZED_HEIGHT * scale) -
      Math.round(DOCK_EDGE_MARGIN * scale);
    try {
      await win.setPosition({ x: kept.x, y });
    } catch (error) {
      dlog(`BTN_MINIMIZE: setPosition error - ${errorText(error)}`);
    }
  }
  dlog('BTN_MINIMIZE: minimized OK');
}

async function expandPopup(win) {
  minimizeState.minimized = false;
  setMinimizedView(false);
  try {
    await win.setSize({ width: POPUP_WIDTH, height: EXPANDED_HEIGHT });
  } catch (error) {
    dlog(`BTN_MINIMIZE: setSize(expand) error - ${errorText(error)}`);
  }
  const kept = minimizeState.keptPosition;
  if (kept) {
    try {
      await win.setPosition({ x: kept.x, y: kept.y });
    } catch (error) {
      dlog(`BTN_MINIMIZE: setPosition(restore) error - ${errorText(error)}`);
    }
  }
  dlog('BTN_MINIMIZE: expanded OK');
}

async function onMinimize() {
  if (minimizeState.busy) {
    dlog('BTN_MINIMIZE: busy, ignored');
    return;
  }
  minimizeState.busy = true;
  try {
    dlog(`BTN_MINIMIZE: clicked, isMinimized=${minimizeState.minimized}`);
    const win = currentWindow();
    if (minimizeState.minimized) await expandPopup(win);
    else await minimizePopup(win);
  } catch (error) {
    dlog(`BTN_MINIMIZE: FATAL - ${errorText(error)}`);
  } finally {
    minimizeState.busy = false;
  }
}

function anyPanelOpenOrBusy() {
  return Object.values(panels).some((panel) => panel.open || panel.busy);
}

// Only a place the user chose is saved: a move that follows a press on the drag handle, not the host's
// stacking nor the page's own docking.
function watchDragStart() {
  const onPress = (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest('[data-drag-region]')) return;
    if (event.target.closest('button, input, a, select, textarea')) return;
    userDragging = true;
  };
  document.addEventListener('mousedown', onPress, true);
  _unlisteners.push(() => document.removeEventListener('mousedown', onPress, true));
}

// After the window settles somewhere new by the user's drag, tell the host where (it keeps it for the
// "remember" mode). A window widened by a side panel is not where the popup itself sits, nor is the
// docked bar of a minimised popup, so neither place is saved.
function watchPosition() {
  let quiet = null;
  watchDragStart();
  const subscription = Promise.resolve()
    .then(() => currentWindow().onMoved((position) => {
      if (!userDragging) return;
      if (quiet != null) clearTimeout(quiet);
      quiet = setTimeout(() => {
        quiet = null;
        userDragging = false;
        if (anyPanelOpenOrBusy() || minimizeState.minimized || minimizeState.busy || !position) return;
        invoke('save_popup_position', { x: position.x, y: position.y }).catch(() => {});
      }, POSITION_SAVE_QUIET_MS);
    }))
    .catch((error) => {
      console.error('popup: move notifications unavailable', error);
    });
  _unlisteners.push(subscription);
  _unlisteners.push(() => {
    if (quiet != null) clearTimeout(quiet);
  });
}

// ---------------------------------------------------------------------------------------------------
// Ringtone and page settings

async function loadAllSettings() {
  try {
    const settings = parseMaybeJson(await invoke('get_settings', {}));
    if (!settings || typeof settings !== 'object') return;
    pageSettings.ringtoneEnabled = settings.ringtone_enabled !== false;
    pageSettings.ringtoneType =
      typeof settings.ringtone_type === 'string' && settings.ringtone_type !== '' ? settings.ringtone_type : 'classic';
    const volume = settings.ringtone_volume == null ? 70 : Number(settings.ringtone_volume);
    if (Number.isFinite(volume)) pageSettings.ringtoneVolume = volume / 100;
    pageSettings.wrapUpSeconds = settings.wrap_up_seconds == null ? 0 : settings.wrap_up_seconds;
    pageSettings.linkOpenMode =
      typeof settings.link_open_mode === 'string' && settings.link_open_mode !== '' ? settings.link_open_mode : 'tab';
  } catch (error) {
    console.warn('popup: settings not loaded, using defaults', error);
  }
}

function ringFrequencies() {
  return Object.prototype.hasOwnProperty.call(RINGTONE_FREQS, pageSettings.ringtoneType)
    ? RINGTONE_FREQS[pageSettings.ringtoneType]
    : RINGTONE_FREQS.classic;
}

function playRingCycle() {
  const context = ring.context;
  if (!context) return;
  const t = context.currentTime;
  const gainValue = RING_GAIN_PER_TONE * pageSettings.ringtoneVolume;
  for (const offset of RING_BURST_OFFSETS_S) {
    const start = t + offset;
    for (const frequency of ringFrequencies()) {
      const oscillator = context.createOscillator();
      oscillator.type = 'sine';
      oscillator.frequency.value = frequency;
      const gain = context.createGain();
      gain.gain.setValueAtTime(gainValue, start);
      gain.gain.setValueAtTime(0, start + RING_BURST_S);
      oscillator.connect(gain);
      gain.connect(context.destination);
      oscillator.start(start);
      oscillator.stop(start + RING_BURST_S + RING_TAIL_S);
    }
  }
}

async function startRingtone() {
  // A ring stopped while the settings were on their way (answered, silenced, closed) stays stopped.
  const generation = ring.generation;
  try {
    await __settingsReady;
  } catch (_) {
    // The values in force are used.
  }
  if (generation !== ring.generation) return;
  if (!pageSettings.ringtoneEnabled) {
    dlog('RINGTONE: disabled by user setting, not starting');
    return;
  }
  if (!(pageSettings.ringtoneVolume > 0)) {
    dlog('RINGTONE: volume is 0, not starting');
    return;
  }
  stopRingtone();
  try {
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    ring.context = new AudioContextType();
    if (ring.context.state === 'suspended' && typeof ring.context.resume === 'function') {
      ring.context.resume().catch(() => {});
    }
    playRingCycle();
    ring.interval = setInterval(playRingCycle, RING_CYCLE_MS);
    ring.watchdog = setTimeout(() => {
      dlog('RINGTONE: watchdog fired, silencing');
      stopRingtone();
    }, RINGTONE_MAX_MS);
  } catch (error) {
    console.error('popup: ringtone failed', error);
    stopRingtone();
  }
}

function stopRingtone() {
  ring.generation += 1;
  if (ring.interval != null) clearInterval(ring.interval);
  if (ring.watchdog != null) clearTimeout(ring.watchdog);
  ring.interval = null;
  ring.watchdog = null;
  const context = ring.context;
  ring.context = null;
  if (context) {
    try {
      Promise.resolve(context.close()).catch(() => {});
    } catch (_) {
      // Already closed.
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Start-up

function logClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  const tag = target ? target.tagName : '?';
  const id = target ? target.id : '';
  const classes = target ? (target.getAttribute('class') || '').slice(0, 40) : '';
  let button = null;
  for (let node = target, step = 0; node && step <= 5; node = node.parentElement, step++) {
    if (node.tagName === 'BUTTON') {
      button = node;
      break;
    }
  }
  const ancestor = button ? button.id || '?' : '(none)';
  dlog(
    `WIN_CLICK: target=<${tag}#${id}.${classes}> btnAncestor=${ancestor} ` +
      `x=${event.clientX} y=${event.clientY} hasFocus=${document.hasFocus()}`,
  );
}

function bindControls() {
  const on = (id, handler) => el(id).addEventListener('click', handler);
  on('prevContact', () => {
    if (currentContactIndex > 0) {
      currentContactIndex -= 1;
      renderCurrentContact();
    }
  });
  on('nextContact', () => {
    if (currentContactIndex < contacts.length - 1) {
      currentContactIndex += 1;
      renderCurrentContact();
    }
  });
  on('closeBtn', () => dismissAndClose());
  on('minimizeBtn', () => onMinimize());
  watchPosition();

  on('answerBtn', withBusy(el('answerBtn'), onAnswer));
  on('declineBtn', withBusy(el('declineBtn'), () => closingAction('decline', 'BTN_DECLINE')));
  on('endBtn', withBusy(el('endBtn'), () => closingAction('end', 'BTN_END')));
  on('holdBtn', withBusy(el('holdBtn'), () => holdOrResume('hold', 'BTN_HOLD')));
  on('resumeBtn', withBusy(el('resumeBtn'), () => holdOrResume('resume', 'BTN_RESUME')));
  on('transferGoBtn', withBusy(el('transferGoBtn'), onTransferGo));
  on('transferBtn', () => {
    show('transferSection');
    wantKeyboard('transfer', true);
    el('transferNumber').focus();
  });
  on('transferCancelBtn', () => {
    hide('transferSection');
    el('transferNumber').value = '';
    wantKeyboard('transfer', false);
  });
  // A press into an open input brings the keys back after the user typed elsewhere meanwhile.
  document.addEventListener(
    'mousedown',
    (event) => {
      if (keyboardWanted.size === 0 || !(event.target instanceof Element)) return;
      const input = event.target.closest('input, textarea');
      if (input) wantKeyboard([...keyboardWanted][0], true);
    },
    true,
  );
  el('transferNumber').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      el('transferGoBtn').click();
    }
  });
  on('silenceBtn', () => {
    stopRingtone();
    hide('silenceBtn');
  });

  on('brandingLink', (event) => {
    event.preventDefault();
    const site = document.querySelector('meta[name="quendal-maker-site"]');
    if (!site || !site.content) return;
    shellOpen(site.content).catch((error) => console.error('popup: maker site not opened', error));
  });
}

function init() {
  __settingsReady = loadAllSettings();

  const data = getCallData();
  if (!data) {
    dlog('INIT: no call data in URL params');
    return;
  }

  document.addEventListener('click', logClick, true);
  const alive = setInterval(() => {
    dlog(`POPUP_ALIVE: call=${currentCallId == null ? '?' : currentCallId} hasFocus=${document.hasFocus()}`);
  }, ALIVE_INTERVAL_MS);
  _unlisteners.push(() => clearInterval(alive));

  direction = data.direction || 'incoming';
  remoteName = data.remote_name == null ? '' : String(data.remote_name);
  remoteNumber = data.remote_number == null ? '' : String(data.remote_number);
  const segment = Array.isArray(data.segments) && data.segments[0] ? data.segments[0] : {};
  const segmentStatus = segment.status || 'in_progress';
  currentCallId = data.id == null ? null : data.id;
  contacts = Array.isArray(data.integration) ? data.integration : [];
  _defaultLinks = Array.isArray(data.default_links) ? data.default_links : [];
  _extTrackingId = data.ext_tracking_id == null ? null : data.ext_tracking_id;
  _xsiCallId = data.xsi_call_id == null ? null : data.xsi_call_id;

  window.__applyPartyChange = applyPartyChange;

  dlog(
    `INIT: call=${currentCallId} dir=${direction} remote=${remoteNumber} name=${remoteName} ` +
      `contacts=${contacts.length} defaults=${_defaultLinks.length}`,
  );

  if (currentCallId != null && contacts.length === 0) recoverIntegration();

  dlogPerf('perf.popup_shown', {
    direction,
    remote: remoteNumber,
    integration_hit: contacts.length > 0 ? 'true' : 'false',
  });

  el('headerTitle').textContent = direction === 'outgoing' ? 'Outgoing call' : 'Incoming call';
  setCallerName(remoteName || 'Unknown caller');
  el('callerNumber').textContent = formatPhoneNumber(remoteNumber);

  if (direction === 'outgoing' || segmentStatus === 'answered') showConnectedControls();
  else showRingingControls();

  if (data.start_time != null && data.start_time !== '') startTimer(data.start_time);

  renderCurrentContact();
  bindControls();
  initPanels();
  initContactForm();
}

// Web fonts come from the font host without holding up the page: when it cannot be reached the
// system fonts named after them in the style sheet stay in use.
function loadWebFonts() {
  const meta = document.querySelector('meta[name="quendal-font-css"]');
  if (!meta || !meta.content || meta.content.includes('{{')) return;
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = meta.content;
  document.head.append(link);
}

// Events are subscribed before anything else, so that the idle standby page has them too and a
// navigated page misses as little as possible; the start-up reads cover what came earlier.
subscribe('call-state-update', onCallStateUpdate);
subscribe('integration-update', onIntegrationUpdate);
window.__applyHandoff = applyHandoff;
subscribe('handoff-update', onHandoffUpdate);
loadWebFonts();
init();
startupStateSync();
