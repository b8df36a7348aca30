// The lookup page's one store: its state in `state`, changed only by the named transitions below,
// each of which tells the subscriber (the page's `render`) when what the page shows changed. Views
// read it and act through `actions`, which the page declares at start-up. Nothing outlives the window.
import { storeChannel } from './shared/store.js';

// `results` is what the results area shows: null until the first search, then {kind: 'searching' |
// 'contacts' | 'empty' | 'error', …}, with `resultsRevision` moving on at each change. `cachedFields`
// is kept once one field-list load succeeded (an empty list included) and reused for every form.
// `form.generation` tells a late answer for a form that was closed or replaced meanwhile from the
// current one; `form.body` is 'loading', 'fields', 'none' (no editable field) or 'failed'.
export const state = {
  searching: false,
  // The last Call of a phone number: 'idle', 'calling', 'placed' or 'failed', and its line of text.
  dial: { status: 'idle', text: '' },
  results: null,
  resultsRevision: 0,
  cachedFields: null,
  form: {
    open: false,
    generation: 0,
    editingContactId: null,
    body: 'loading',
    fields: [],
    prefill: {},
    failure: '',
    message: { text: '', kind: null },
    saving: false,
  },
};

const channel = storeChannel();
const changed = channel.changed;
// What the views may ask for (open the form, open an address), by name.
export const { subscribe, actions, declareActions } = channel;

// ---- Call ----

export function dialStarted(number) {
  Object.assign(state.dial, { status: 'calling', text: `Calling ${number}: your phone rings first.` });
  changed();
}

export function dialEnded(number, error) {
  Object.assign(
    state.dial,
    error ? { status: 'failed', text: error } : { status: 'placed', text: `Called ${number}.` },
  );
  changed();
}

// ---- Search ----

export function searchStarted() {
  state.searching = true;
  showResults({ kind: 'searching' });
}

// The contacts found for `query`, with the service's default links and the fields it searched.
export function searchAnswered(query, contacts, defaultLinks, attempted) {
  state.searching = false;
  showResults(
    contacts.length === 0 ? { kind: 'empty', query, defaultLinks, attempted } : { kind: 'contacts', contacts },
  );
}

export function searchFailed(text) {
  state.searching = false;
  showResults({ kind: 'error', text });
}

function showResults(results) {
  state.results = results;
  state.resultsRevision += 1;
  changed();
}

// ---- The add / edit form ----

export function fieldsCached(fields) {
  state.cachedFields = fields;
}

// A new form opens (for contact `contactId`, null to add one); resolves its generation.
export function formOpened(contactId) {
  const form = state.form;
  Object.assign(form, {
    open: true,
    generation: form.generation + 1,
    editingContactId: contactId === undefined ? null : contactId,
    body: 'loading',
    message: { text: '', kind: null },
    saving: false,
  });
  changed();
  return form.generation;
}

export function formFieldsFailed(text) {
  Object.assign(state.form, { body: 'failed', failure: text });
  changed();
}

// The editable fields arrived: the form shows them, filled from `prefill`, or the no-fields state.
export function formFieldsReady(fields, prefill) {
  Object.assign(state.form, {
    body: fields.length === 0 ? 'none' : 'fields',
    fields,
    prefill: prefill && typeof prefill === 'object' ? prefill : {},
  });
  changed();
}

export function formClosed() {
  Object.assign(state.form, { open: false, editingContactId: null, generation: state.form.generation + 1 });
  changed();
}

// `kind` is null, 'error' or 'success'.
export function formMessage(text, kind) {
  state.form.message = { text, kind };
  changed();
}

export function formSaveStarted() {
  state.form.saving = true;
  formMessage('Saving...', null);
}

export function formSaveFailed(text) {
  state.form.saving = false;
  formMessage('Save failed: ' + text, 'error');
}
