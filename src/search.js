// The contact-lookup panel: searches the CRM contacts through the host, shows one card per match
// (or the no-match state with the default links and an offer to add the query as a contact), and
// adds or edits contacts in a form laid over the window. Nothing outlives the window.
import { $, element, metaContent, setShown } from './shared/dom.js';
import { errorText, hostOffers, invoke, openInSystem, parseAnswer, windowCall } from './shared/host.js';
import { contactCard, emptyState, fillFormBody, isIntegrationField, noFieldsBox, spinnerBox } from './search_view.js';

const SAVE_CLOSE_DELAY_MS = 500;

// The page's state. `results` is what the results area shows: null until the first search, then
// {kind: 'searching' | 'contacts' | 'empty' | 'error', …}. `cachedFields` is kept once one field-list
// load succeeded (an empty list included) and reused for every form. `form.generation` tells a late
// answer for a form that was closed or replaced meanwhile from the current one; `form.body` is
// 'loading', 'fields', 'none' (no editable field) or 'failed'.
const state = {
  searching: false,
  results: null,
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

// What each region was last drawn from, so that a region is drawn again only when its state is new
// (the form's inputs hold what the user typed).
const drawn = { results: null, formBody: null };

// Every link of this page opens with the system's default handler; without that facility, in a
// new browsing context of its own.
function openExternal(url) {
  if (!hostOffers('shell.open')) {
    window.open(url, '_blank', 'noopener');
    return;
  }
  openInSystem(url).catch((error) => console.error('lookup: the address could not be opened', error));
}

function drawResults() {
  const results = state.results;
  if (results === null || drawn.results === results) return;
  drawn.results = results;
  const area = $('resultsArea');
  if (results.kind === 'searching') area.replaceChildren(spinnerBox('Searching...'));
  else if (results.kind === 'error') area.replaceChildren(element('div', 'error-line', 'Error: ' + results.text));
  else if (results.kind === 'empty')
    area.replaceChildren(
      emptyState(results, { onAdd: () => openForm(null, guessPrefill(results.query)), onOpen: openExternal }),
    );
  else area.replaceChildren(...results.contacts.map((c) => contactCard(c, { onEdit: openForm, onOpen: openExternal })));
}

function drawFormBody() {
  const form = state.form;
  const key = form.generation + ':' + form.body;
  if (drawn.formBody === key) return;
  drawn.formBody = key;
  const body = $('formBody');
  if (form.body === 'loading') body.replaceChildren(spinnerBox('Loading fields...'));
  else if (form.body === 'failed')
    body.replaceChildren(element('div', 'state-box', 'Failed to load fields: ' + form.failure));
  else if (form.body === 'none')
    body.replaceChildren(noFieldsBox(() => openExternal(metaContent('quendal-settings-portal'))));
  else fillFormBody(body, form.fields, form.prefill);
}

function render() {
  $('searchBtn').disabled = state.searching;
  drawResults();
  const form = state.form;
  setShown($('formOverlay'), form.open);
  if (!form.open) return;
  $('formTitle').textContent = form.editingContactId !== null ? 'Edit contact' : 'Add contact';
  const message = $('formMsg');
  message.textContent = form.message.text;
  message.classList.toggle('is-error', form.message.kind === 'error');
  message.classList.toggle('is-success', form.message.kind === 'success');
  $('formSaveBtn').disabled = form.saving;
  setShown($('formSaveBtn'), form.body !== 'none');
  drawFormBody();
}

function updateForm(changes) {
  Object.assign(state.form, changes);
  render();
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
  state.searching = true;
  state.results = { kind: 'searching' };
  render();
  try {
    const reply = parseAnswer(await invoke('search_contacts', { query }));
    const record = reply && typeof reply === 'object' ? reply : {};
    const contacts = Array.isArray(record.contacts) ? record.contacts.filter((c) => c && typeof c === 'object') : [];
    state.results =
      contacts.length === 0
        ? { kind: 'empty', query, defaultLinks: record.default_links, attempted: record.attempted }
        : { kind: 'contacts', contacts };
  } catch (error) {
    state.results = { kind: 'error', text: errorText(error) };
  }
  state.searching = false;
  render();
}

// ---------------------------------------------------------------------------------------------
// The add / edit form

async function ensureFieldsLoaded() {
  if (state.cachedFields !== null) return state.cachedFields;
  const reply = parseAnswer(await invoke('get_integration_fields', {}));
  const fields = reply && typeof reply === 'object' && Array.isArray(reply.fields) ? reply.fields : [];
  state.cachedFields = fields.filter((f) => f && typeof f === 'object');
  return state.cachedFields;
}

async function openForm(contactId, prefill) {
  const generation = state.form.generation + 1;
  updateForm({
    open: true,
    generation,
    editingContactId: contactId === undefined ? null : contactId,
    body: 'loading',
    message: { text: '', kind: null },
    saving: false,
  });
  let fields;
  try {
    fields = await ensureFieldsLoaded();
  } catch (error) {
    if (generation === state.form.generation) updateForm({ body: 'failed', failure: errorText(error) });
    return;
  }
  if (generation !== state.form.generation) return;
  const shown = fields.filter((definition) => !isIntegrationField(definition));
  updateForm({
    body: shown.length === 0 ? 'none' : 'fields',
    fields: shown,
    prefill: prefill && typeof prefill === 'object' ? prefill : {},
  });
  const first = $('formBody').querySelector('input');
  if (first) first.focus();
}

function closeForm() {
  updateForm({ open: false, editingContactId: null, generation: state.form.generation + 1 });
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
    updateForm({ message: { text: 'Please fill at least one field.', kind: 'error' } });
    return;
  }
  const generation = state.form.generation;
  updateForm({ saving: true, message: { text: 'Saving...', kind: null } });
  let reply;
  try {
    const id = editing ? state.form.editingContactId : null;
    reply = parseAnswer(await invoke('save_contact', { payload: saveRequestText(id, values) }));
  } catch (error) {
    updateForm({ saving: false, message: { text: 'Save failed: ' + errorText(error), kind: 'error' } });
    return;
  }
  const created = !!reply && typeof reply === 'object' && reply.action === 'created';
  updateForm({ message: { text: (created ? 'Created' : 'Updated') + ', refreshing...', kind: 'success' } });
  setTimeout(() => {
    if (generation === state.form.generation) closeForm();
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

$('searchInput').addEventListener('keydown', (event) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    doSearch();
  }
});
$('searchBtn').addEventListener('click', () => doSearch());
$('addContactBtn').addEventListener('click', () => openForm(null, {}));
$('formCloseBtn').addEventListener('click', closeForm);
$('formCancelBtn').addEventListener('click', closeForm);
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
