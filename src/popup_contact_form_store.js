// The store's part for the contact form panel: the contact being edited, its field definitions,
// what the body shows, the message line, the Save button and the search for an existing contact.
import { changed, state } from './popup_store_state.js';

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
