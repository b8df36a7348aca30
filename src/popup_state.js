// The popup's state, one object per concern. Handlers change these objects and then call `render`
// (popup_render.js), which draws every region of the page from them. A standby reuse navigates,
// so all of it lives for one page load only.

import { parseAnswer } from './shared/host.js';

// The call on screen: who, which contacts the CRM found, which page of fields and links is shown.
// `active` once the page holds a call (a standby page has none); `nameLine` is the caller's name as
// the card shows it. `cardRevision` moves on whenever the card must be drawn anew (contacts, index, party, defaults).
export const call = {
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
};

// The call controls as shown: each button, the dot, the header and the (hidden) status text;
// `uiState` is what the host reported last ("answered" or "held"), never set by a click.
export const controls = {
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
};

// Whether the call wants its ring now. The ring is started once, when this first turns true, and
// stopped for good when it turns false (answered, held, silenced, closed, or the ring's own cap).
export const ring = { wanted: false, started: false };

// The side panels: per panel its open and busy flags, whether it is drawn, and the window's size
// and place before it widened. History and AI notes keep their data here too.
export const panels = {
  history: { open: false, busy: false, shown: false, keptSize: null, keptPosition: null },
  ai: { open: false, busy: false, shown: false, keptSize: null, keptPosition: null },
  contactForm: { open: false, busy: false, shown: false, keptSize: null, keptPosition: null },
};

export const history = {
  buttonHidden: false,
  fetched: false,
  fetching: false,
  status: 'idle',
  data: null,
  error: '',
  revision: 0,
};

export const handoff = {
  viaAgent: false,
  agentName: '',
  buttonTitle: '',
  note: null,
  applied: false,
  autoOpened: false,
  revision: 0,
};

// The contact form: the contact being edited (null in add mode), the field definitions (fetched
// once per page), what the body shows, the message line, the Save button and the search.
export const contactForm = {
  editId: null,
  fields: null,
  body: 'loading',
  failure: '',
  prefill: {},
  bodyRevision: 0,
  message: '',
  messageKind: '',
  saveEnabled: true,
  searchTimer: null,
  search: { status: 'hidden', results: [], revision: 0 },
};

// Values in force until the settings arrive.
export const settings = {
  ringtoneEnabled: true,
  ringtoneType: 'classic',
  ringtoneVolume: 0.7,
  wrapUpSeconds: 0,
  linkOpenMode: 'tab',
  ready: Promise.resolve(),
};

// Subscriptions and stoppers that `cleanupAll` ends: functions, or pending subscriptions yielding one.
export const unlisteners = [];

// The inputs that want typed keys now (the transfer target, the contact form).
export const keyboardWanted = new Set();

export function sameCall(callId) {
  return call.id != null && String(callId) === String(call.id);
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
  return Object.values(panels).some((panel) => panel.open || panel.busy);
}
