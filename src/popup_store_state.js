// The popup's one store: every piece of the page's state in `state`, changed only by the named
// transitions of the store's parts (`popup_call_store.js`, `popup_controls_store.js`,
// `popup_panels_store.js`, `popup_contact_form_store.js`, `popup_page_store.js`). After a transition
// that changes what the page shows, the part calls `changed`, which tells the store's subscriber (the
// page's `render`), so a handler never draws and a view never writes. Views act through `actions`,
// which the page declares at start-up; they import no handler.
// A standby reuse navigates, so all of it lives for one page load only.

import { createRingtonePlayer } from './shared/ringtone.js';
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
    // The last call action's failure as the host worded it, until it fades or the next action starts.
    actionError: '',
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
  // The running timers: the call clock, the action error's fade and the contact search's quiet time.
  timers: { clock: null, actionError: null, contactSearch: null },
  // The inputs that want typed keys now (the transfer target, the contact form).
  keyboardWanted: new Set(),
  // Subscriptions and stoppers that the page's clean-up ends: functions, or pending subscriptions.
  unlisteners: [],
};

// ---- Subscribers and actions ----

const channel = storeChannel();
// Told by a transition once the state shows something new: the page's `render` runs.
export const changed = channel.changed;
// What the views may ask for (open a link, move a page, open the contact form …), by name.
export const { subscribe, actions, declareActions } = channel;
