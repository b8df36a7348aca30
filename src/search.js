// The contact-lookup panel: searches the CRM contacts through the host, shows one card per match
// (or the no-match state with the default links and an offer to add the query as a contact), and
// adds or edits contacts in a form laid over the window. The state is the store's (search_store.js),
// drawn by search_view.js; this module holds the handlers and wires the page. Nothing outlives the window.
import { $, metaContent } from './shared/dom.js';
import { ensureFieldsLoaded } from './shared/field_definitions.js';
import { errorText, hostOffers, invoke, openInSystem, parseAnswer, windowCall } from './shared/host.js';
import {
  declareActions,
  dialEnded,
  dialStarted,
  fieldsCached,
  formClosed,
  formFieldsFailed,
  formFieldsReady,
  formMessage,
  formOpened,
  formSaveFailed,
  formSaveStarted,
  searchAnswered,
  searchFailed,
  searchStarted,
  state,
  subscribe,
} from './search_store.js';
import { isIntegrationField, render } from './search_view.js';

const SAVE_CLOSE_DELAY_MS = 500;

// Every link of this page opens with the system's default handler; without that facility, in a
// new browsing context of its own.
function openExternal(url) {
  if (!hostOffers('shell.open')) {
    window.open(url, '_blank', 'noopener');
    return;
  }
  openInSystem(url).catch((error) => console.error('lookup: the address could not be opened', error));
}

// ---------------------------------------------------------------------------------------------
// Search

// What the no-match shortcut hands the form: a phone guess for seven digits or more, else an
// e-mail guess for an "@", else a name guess; always the query as typed.
function guessPrefill(query) {
  if (query.replace(/[^0-9]/g, '').length >= 7) return { __phoneGuess: query };
  if (query.includes('@')) return { __emailGuess: query };
  return { __nameGuess: query };
}

async function doSearch() {
  const query = $('searchInput').value.trim();
  if (query === '') return;
  searchStarted();
  let record;
  try {
    const reply = parseAnswer(await invoke('search_contacts', { query }));
    record = reply && typeof reply === 'object' ? reply : {};
  } catch (error) {
    searchFailed(errorText(error));
    return;
  }
  const contacts = Array.isArray(record.contacts) ? record.contacts.filter((c) => c && typeof c === 'object') : [];
  searchAnswered(query, contacts, record.default_links, record.attempted);
}

// ---------------------------------------------------------------------------------------------
// The add / edit form

async function openForm(contactId, prefill) {
  const generation = formOpened(contactId);
  let fields;
  try {
    fields = await ensureFieldsLoaded(state.cachedFields, fieldsCached);
  } catch (error) {
    if (generation === state.form.generation) formFieldsFailed(errorText(error));
    return;
  }
  if (generation !== state.form.generation) return;
  formFieldsReady(
    fields.filter((definition) => !isIntegrationField(definition)),
    prefill,
  );
  const first = $('formBody').querySelector('input');
  if (first) first.focus();
}

// The save request keeps the form's order of fields, whatever their names look like.
function saveRequestText(id, values) {
  const entries = [...values].map(([name, value]) => JSON.stringify(name) + ':' + JSON.stringify(value));
  return '{"id":' + JSON.stringify(id) + ',"fields":{' + entries.join(',') + '}}';
}

async function saveForm() {
  const editing = state.form.editingContactId !== null;
  const values = new Map();
  for (const input of $('formBody').querySelectorAll('input[data-field-name]')) {
    const name = input.dataset.fieldName;
    if (name === '') continue;
    const value = input.value.trim();
    // A new contact sends only what was filled in; an edit sends emptied fields too, so the
    // service clears them.
    if (!editing && value === '') continue;
    values.set(name, value);
  }
  if (values.size === 0) {
    formMessage('Please fill at least one field.', 'error');
    return;
  }
  const generation = state.form.generation;
  formSaveStarted();
  let reply;
  try {
    const id = editing ? state.form.editingContactId : null;
    reply = parseAnswer(await invoke('save_contact', { payload: saveRequestText(id, values) }));
  } catch (error) {
    formSaveFailed(errorText(error));
    return;
  }
  const created = !!reply && typeof reply === 'object' && reply.action === 'created';
  formMessage((created ? 'Created' : 'Updated') + ', refreshing...', 'success');
  setTimeout(() => {
    if (generation === state.form.generation) formClosed();
    const search = $('searchInput');
    if (search.value.trim() === '') {
      const first = [...values.values()].find((value) => value.length >= 2);
      if (first !== undefined) search.value = first;
    }
    if (search.value.trim() !== '') doSearch();
  }, SAVE_CLOSE_DELAY_MS);
}

// ---------------------------------------------------------------------------------------------
// Controls

subscribe(render);
// A phone field's Call: the user's own phone rings, then calls the number.
async function callNumber(number) {
  if (state.dial.status === 'calling') return;
  dialStarted(number);
  try {
    await invoke('dial_number', { number });
    dialEnded(number, '');
  } catch (error) {
    dialEnded(number, errorText(error));
  }
}

declareActions({
  openForm,
  openExternal,
  callNumber,
  addQuery: (query) => openForm(null, guessPrefill(query)),
});

$('searchInput').addEventListener('keydown', (event) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    doSearch();
  }
});
$('searchBtn').addEventListener('click', () => doSearch());
$('addContactBtn').addEventListener('click', () => openForm(null, {}));
$('formCloseBtn').addEventListener('click', formClosed);
$('formCancelBtn').addEventListener('click', formClosed);
$('formSaveBtn').addEventListener('click', () => saveForm());

$('closeBtn').addEventListener('click', () => {
  windowCall('close').catch((error) => console.error('lookup: the window could not be closed', error));
});
$('settingsBtn').addEventListener('click', () => {
  invoke('open_panel', { screen: 'settings' }).catch((error) => console.error('lookup: settings', error));
});
$('healthBtn').addEventListener('click', () => {
  invoke('open_diagnostics_window', {}).catch((error) => console.error('lookup: health check', error));
});
$('brandingLink').addEventListener('click', (event) => {
  event.preventDefault();
  openExternal(metaContent('quendal-maker-site'));
});

$('searchInput').focus();

// Opened for a number (a missed call's Look up), the panel searches it at once.
const asked = new URLSearchParams(window.location.search).get('query');
if (asked !== null && asked.trim() !== '') {
  $('searchInput').value = asked.trim();
  doSearch();
}
