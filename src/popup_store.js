// The popup's one store: every piece of the page's state in `state`, changed only by the named
// transitions below. After a transition that changes what the page shows, the store tells its
// subscriber (the page's `render`), so a handler never draws and a view never writes. Views act
// through `actions`, which the page declares at start-up; they import no handler.
// A standby reuse navigates, so all of it lives for one page load only.

import { parseAnswer } from './shared/host.js';
import { createRingtonePlayer } from './shared/ringtone.js';
import { settingOr, switchSetting, textSettingOr } from './shared/settings.js';
import { displayNameOf, isPresent } from './shared/records.js';
import { shownFieldPage, shownLinksPage } from './popup_card_pages.js';
import { storeChannel } from './shared/store.js';

const PANEL_NAMES = ['history', 'ai', 'contactForm'];

const closedPanel = () => ({ open: false, busy: false, shown: false, keptSize: null, keptPosition: null });

export const state = {
  // The call on screen: who, which contacts the CRM found, which page of fields and links is shown.
  // `active` once the page holds a call (a standby page has none); `nameLine` is the caller's name as
  // the card shows it. `cardRevision` moves on whenever the card must be drawn anew.
  call: {
    active: false,
    id: null,
    direction: 'incoming',
    remoteName: '',
    remoteNumber: '',
    nameLine: 'Unknown caller',
    startTime: null,
    contacts: [],
    contactIndex: 0,
    defaultLinks: [],
    extTrackingId: null,
    xsiCallId: null,
    fieldPages: {},
    linksPage: 0,
    cardRevision: 0,
  },
  // The call controls as shown: each button, the dot, the header and the (hidden) status text;
  // `uiState` is what the host reported last ("answered" or "held"), never set by a click.
  controls: {
    shown: { answer: true, decline: true, silence: true, end: false, hold: false, resume: false, transfer: false },
    dotAnswered: false,
    header: 'Incoming call',
    status: 'Ringing',
    uiState: '',
    transferOpen: false,
    transferError: '',
    minimized: false,
    minimizeBusy: false,
    minimizeKeptPosition: null,
  },
  // Whether the call wants its ring now. The ring is started once, when this first turns true, and
  // stopped for good when it turns false (answered, held, silenced, closed, or the ring's own cap).
  ring: { wanted: false, started: false, player: createRingtonePlayer() },
  // The side panels: per panel its open and busy flags, whether it is drawn, and the window's size
  // and place before it widened.
  panels: Object.fromEntries(PANEL_NAMES.map((name) => [name, closedPanel()])),
  history: { buttonHidden: false, fetched: false, fetching: false, status: 'idle', data: null, error: '', revision: 0 },
  // The Call button of the caller's number: 'idle', 'calling' (the request is on its way) or 'failed',
  // with the reason the user reads.
  dial: { status: 'idle', error: '' },
  handoff: {
    viaAgent: false,
    agentName: '',
    buttonTitle: '',
    note: null,
    applied: false,
    autoOpened: false,
    revision: 0,
  },
  // The contact form: the contact being edited (null in add mode), the field definitions (fetched
  // once per page), what the body shows, the message line, the Save button and the search.
  contactForm: {
    editId: null,
    fields: null,
    body: 'loading',
    failure: '',
    prefill: {},
    bodyRevision: 0,
    message: '',
    messageKind: '',
    saveEnabled: true,
    search: { status: 'hidden', results: [], revision: 0 },
  },
  // The stored settings the page reads, with the values in force until they arrive.
  settings: {
    ringtoneEnabled: true,
    ringtoneType: 'classic',
    ringtoneVolume: 0.7,
    wrapUpSeconds: 0,
    linkOpenMode: 'tab',
    ready: Promise.resolve(),
  },
  // The last answer of the host's call-state record, and whether the poll that covers a lost event runs.
  stateSync: { lastAnswer: null, reconcileStarted: false },
  // Set by a press on the window's drag handle: only moves the user makes by dragging are saved.
  userDragging: false,
  // The running timers: the call clock, the transfer error's fade and the contact search's quiet time.
  timers: { clock: null, transferError: null, contactSearch: null },
  // The inputs that want typed keys now (the transfer target, the contact form).
  keyboardWanted: new Set(),
  // Subscriptions and stoppers that the page's clean-up ends: functions, or pending subscriptions.
  unlisteners: [],
};

// ---- Subscribers and actions ----

const channel = storeChannel();
const changed = channel.changed;
// What the views may ask for (open a link, move a page, open the contact form …), by name.
export const { subscribe, actions, declareActions } = channel;

// ---- Queries ----

export function sameCall(callId) {
  return state.call.id != null && String(callId) === String(state.call.id);
}

// A buffered update the host kept for a call, as this call's: its JSON text parsed, or null when it
// is empty, does not parse, or names no call or another call.
export function bufferedForThisCall(answer) {
  if (answer == null || answer === '') return null;
  let update;
  try {
    update = parseAnswer(answer);
  } catch {
    return null;
  }
  if (!update || typeof update !== 'object' || update.call_id == null || !sameCall(update.call_id)) return null;
  return update;
}

export function anyPanelOpenOrBusy() {
  return Object.values(state.panels).some((panel) => panel.open || panel.busy);
}

// ---- The call and its card ----

// The call's record as the page starts from it; `startTime` already read into epoch milliseconds.
export function callLoaded(data, startTime) {
  const call = state.call;
  call.active = true;
  call.direction = data.direction || 'incoming';
  call.remoteName = data.remote_name == null ? '' : String(data.remote_name);
  call.remoteNumber = data.remote_number == null ? '' : String(data.remote_number);
  call.nameLine = call.remoteName || 'Unknown caller';
  call.id = data.id == null ? null : data.id;
  call.contacts = Array.isArray(data.integration) ? data.integration : [];
  call.defaultLinks = Array.isArray(data.default_links) ? data.default_links : [];
  call.extTrackingId = data.ext_tracking_id == null ? null : data.ext_tracking_id;
  call.xsiCallId = data.xsi_call_id == null ? null : data.xsi_call_id;
  if (startTime != null) call.startTime = startTime;
}

// The card is drawn anew for the contact now selected; its name, if it has one, names the caller.
export function contactShown() {
  const call = state.call;
  const contact = call.contacts[call.contactIndex];
  const fields = contact && typeof contact === 'object' && Array.isArray(contact.fields) ? contact.fields : [];
  const name = call.contacts.length ? displayNameOf(fields) : null;
  if (name != null) call.nameLine = name;
  call.linksPage = 0;
  call.cardRevision += 1;
  changed();
}

export function contactsArrived(contacts) {
  state.call.contacts = contacts;
  if (state.call.contactIndex >= contacts.length) state.call.contactIndex = 0;
  contactShown();
}

export function defaultLinksArrived(links) {
  state.call.defaultLinks = links;
}

// Resolves whether the arrows moved: not past the first or the last contact.
export function contactMoved(step) {
  const next = state.call.contactIndex + step;
  if (next < 0 || next > state.call.contacts.length - 1) return false;
  state.call.contactIndex = next;
  contactShown();
  return true;
}

export function fieldPageMoved(step) {
  const call = state.call;
  call.fieldPages[call.contactIndex] = shownFieldPage(call) + step;
  changed();
}

export function linksPageMoved(step) {
  state.call.linksPage = shownLinksPage(state.call) + step;
  changed();
}

export function xsiCallIdReported(id) {
  state.call.xsiCallId = String(id);
}

// The call moved to another party (a transfer reached us, for example): a fresh card for the new one.
export function partyChanged(name, number) {
  const call = state.call;
  call.remoteName = name;
  call.remoteNumber = number;
  call.contacts = [];
  call.contactIndex = 0;
  call.nameLine = name || 'Unknown caller';
  contactShown();
}

// The clock ticks: the timer text is drawn from the call's start time.
export function clockTicked() {
  changed();
}

// ---- The call controls ----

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

export function transferErrorShown(text, timer) {
  if (state.timers.transferError != null) clearTimeout(state.timers.transferError);
  state.timers.transferError = timer;
  state.controls.transferError = text;
  changed();
}

export function transferErrorCleared() {
  state.controls.transferError = '';
  changed();
}

// The error's own time is up.
export function transferErrorFaded() {
  state.timers.transferError = null;
  transferErrorCleared();
}

export function clockStarted(interval) {
  state.timers.clock = interval;
}

export function clockStopped() {
  if (state.timers.clock != null) clearInterval(state.timers.clock);
  state.timers.clock = null;
}

// ---- The window ----

export function minimizeStarted() {
  state.controls.minimizeBusy = true;
}

export function minimizeEnded() {
  state.controls.minimizeBusy = false;
}

// `kept` is the window's place before it docked, or null when it could not be read.
export function minimized(kept) {
  state.controls.minimizeKeptPosition = kept;
  state.controls.minimized = true;
  changed();
}

export function expanded() {
  state.controls.minimized = false;
  changed();
}

export function dragStarted() {
  state.userDragging = true;
}

export function dragEnded() {
  state.userDragging = false;
}

// An input wants typed keys, or no longer does; resolves whether any wanted them before and after.
export function keyboardRequested(reason, wanted) {
  const before = state.keyboardWanted.size > 0;
  if (wanted) state.keyboardWanted.add(reason);
  else state.keyboardWanted.delete(reason);
  return { before, now: state.keyboardWanted.size > 0 };
}

export function stopperAdded(stopper) {
  state.unlisteners.push(stopper);
}

// Resolves every stopper kept so far, forgetting them.
export function stoppersTaken() {
  return state.unlisteners.splice(0).reverse();
}

// ---- The settings ----

export function settingsRequested(ready) {
  state.settings.ready = ready;
}

export function settingsArrived(stored) {
  const settings = state.settings;
  settings.ringtoneEnabled = switchSetting(stored, 'ringtone_enabled');
  settings.ringtoneType = textSettingOr(stored, 'ringtone_type');
  const volume = Number(settingOr(stored, 'ringtone_volume'));
  if (Number.isFinite(volume)) settings.ringtoneVolume = volume / 100;
  settings.wrapUpSeconds = settingOr(stored, 'wrap_up_seconds');
  settings.linkOpenMode = textSettingOr(stored, 'link_open_mode');
}

// ---- The side panels ----

export function panelBusy(name, busy) {
  state.panels[name].busy = busy;
}

// The panel is drawn, the window's size and place before it widened kept.
export function panelShown(name, keptSize, keptPosition) {
  Object.assign(state.panels[name], { keptSize, keptPosition, shown: true });
  changed();
}

export function panelOpened(name) {
  state.panels[name].open = true;
}

export function panelHidden(name) {
  state.panels[name].shown = false;
  if (name === 'contactForm') {
    state.contactForm.editId = null;
    searchTimerCleared();
  }
  changed();
}

export function panelClosed(name) {
  state.panels[name].open = false;
}

export function dialStarted() {
  Object.assign(state.dial, { status: 'calling', error: '' });
  changed();
}

export function dialEnded(error) {
  Object.assign(state.dial, { status: error ? 'failed' : 'idle', error: error || '' });
  changed();
}

export function historyButtonHidden() {
  state.history.buttonHidden = true;
  changed();
}

export function historyLoading() {
  Object.assign(state.history, { fetching: true, status: 'loading' });
  state.history.revision += 1;
  changed();
}

export function historyLoaded(data) {
  Object.assign(state.history, { data, status: 'ok', fetched: true, fetching: false });
  state.history.revision += 1;
  changed();
}

export function historyFailed(message) {
  Object.assign(state.history, { status: 'error', error: message, fetching: false });
  state.history.revision += 1;
  changed();
}

// The AI panel is about to show: its body is drawn anew from the note kept.
export function aiPanelPrepared() {
  state.handoff.revision += 1;
}

export function aiPanelAutoOpened() {
  state.handoff.autoOpened = true;
}

// A hand-off note for this call. Resolves what became of it: 'ignored', 'notesOff', 'pending', or
// 'note' (kept, with `first` true for the first note applied).
export function handoffReported(note) {
  if (!note || typeof note !== 'object' || Array.isArray(note) || note.via_agent !== true) return { kind: 'ignored' };
  const handoff = state.handoff;
  handoff.viaAgent = true;
  // The button's words name the current note's agent: a note without a name names none, whatever an
  // earlier note said. The panel's title keeps the last name given.
  const name = isPresent(note.agent_name) ? String(note.agent_name) : '';
  if (name !== '') handoff.agentName = name;
  if (note.notes === false) {
    handoff.buttonTitle = `This call came through ${name || 'the AI agent'}. Its notes are switched off on the agent.`;
    changed();
    return { kind: 'notesOff' };
  }
  if (note.pending === true) {
    changed();
    return { kind: 'pending' };
  }
  const first = !handoff.applied;
  handoff.note = note;
  handoff.applied = true;
  handoff.revision += 1;
  changed();
  return { kind: 'note', first };
}

// ---- The contact form ----

export function contactFormOpening(editId) {
  const form = state.contactForm;
  form.editId = editId;
  form.message = '';
  form.messageKind = '';
  form.saveEnabled = true;
  showFormBody('loading');
}

export function contactFieldsLoaded(fields) {
  state.contactForm.fields = fields;
}

export function contactFieldsFailed(text) {
  showFormBody('failed', text);
  changed();
}

// The fields are in: `editable` says whether any of them may be edited.
export function contactFormReady(prefill, editable) {
  state.contactForm.prefill = prefill && typeof prefill === 'object' ? prefill : {};
  showFormBody(editable ? 'fields' : 'nofields');
  changed();
}

function showFormBody(body, failure = '') {
  const form = state.contactForm;
  form.body = body;
  form.failure = failure;
  form.bodyRevision += 1;
  if (body !== 'fields') form.saveEnabled = body !== 'nofields';
  form.search = { status: 'hidden', results: [], revision: form.search.revision + 1 };
}

export function contactFormMessage(text, kind = '') {
  state.contactForm.message = text;
  state.contactForm.messageKind = kind;
  changed();
}

export function contactSaveStarted(busyText) {
  state.contactForm.saveEnabled = false;
  contactFormMessage(busyText);
}

export function contactSaveFailed(text) {
  state.contactForm.saveEnabled = true;
  contactFormMessage(text, 'err');
}

export function contactSearchChanged(status, results = []) {
  const form = state.contactForm;
  form.search = { status, results, revision: form.search.revision + 1 };
  changed();
}

export function searchTimerStarted(timer) {
  searchTimerCleared();
  state.timers.contactSearch = timer;
}

export function searchTimerCleared() {
  if (state.timers.contactSearch != null) clearTimeout(state.timers.contactSearch);
  state.timers.contactSearch = null;
}
