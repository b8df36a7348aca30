// The store's part for the side panels: each panel's open and busy flags and the window's size and
// place before it widened, the caller's history and the AI agent's hand-off note.
import { isPresent } from './shared/records.js';
import { changed, state } from './popup_store_state.js';
import { searchTimerCleared } from './popup_contact_form_store.js';

export function anyPanelOpenOrBusy() {
  return Object.values(state.panels).some((panel) => panel.open || panel.busy);
}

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
