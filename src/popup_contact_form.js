'use strict';

// The popup's contact form, the third side panel: add a CRM contact for the caller, edit the contact
// on the card, or add the caller's number to an existing contact found by a search. A save asks the
// host for a fresh lookup, whose contacts reach the card as "integration-update". Defines only;
// popup.js wires it up.

const CONTACT_SEARCH_QUIET_MS = 300;
const CONTACT_SEARCH_MIN_CHARS = 2;
const CONTACT_SEARCH_MAX_SHOWN = 8;
const CONTACT_REFRESH_DELAY_MS = 500;

// `editId` is the contact being edited (null in add mode); the field definitions are fetched once per
// page and kept.
const contactForm = { editId: null, fields: null, searchTimer: null };

function setContactFormMessage(text, kind) {
  const message = el('contactFormMsg');
  message.textContent = text;
  message.className = 'contact-form-msg' + (kind ? ' ' + kind : '');
}

function guessInputType(definition) {
  if (definition && definition.is_phone === true) return 'tel';
  const name = lowerText(definition && definition.name);
  if (name.includes('email')) return 'email';
  if (name.includes('url') || name.includes('website')) return 'url';
  return 'text';
}

function isEditableDefinition(definition) {
  if (!definition || typeof definition !== 'object' || typeof definition.name !== 'string' || definition.name === '') {
    return false;
  }
  // A connected system's own link or id field is never offered for editing.
  const integration = definition.integration;
  const ownField =
    integration && typeof integration === 'object' && isPresent(integration.id) && definition.name === integration.display_name;
  return !ownField;
}

// The caller's digits as a CRM stores them: a leading 1 of an 11-digit number dropped.
function callerDigits() {
  let digits = String(remoteNumber).replace(/\D/g, '');
  if (digits.length === 11 && digits.startsWith('1')) digits = digits.slice(1);
  return digits;
}

async function ensureFieldsLoaded() {
  if (contactForm.fields) return contactForm.fields;
  const answer = parseMaybeJson(await invoke('get_integration_fields', {}));
  contactForm.fields = answer && typeof answer === 'object' && Array.isArray(answer.fields) ? answer.fields : [];
  return contactForm.fields;
}

function renderContactFormNoFields() {
  const body = el('contactFormBody');
  const link = document.createElement('a');
  link.href = '#';
  link.className = 'cf-portal-link';
  link.textContent = 'Open the admin portal';
  link.addEventListener('click', (event) => {
    event.preventDefault();
    const portal = document.querySelector('meta[name="quendal-admin-portal"]');
    if (!portal || !portal.content) return;
    shellOpen(portal.content).catch((error) => dlog(`CONTACT_FORM: admin portal not opened - ${errorText(error)}`));
  });
  const first = document.createElement('p');
  first.className = 'cf-empty';
  first.textContent = 'No editable fields are configured for your company.';
  const second = document.createElement('p');
  second.className = 'cf-empty-hint';
  second.textContent = "Contact fields are set up on your company's Integrations page in the admin portal.";
  body.replaceChildren(first, second, link);
  el('contactFormSaveBtn').disabled = true;
}

let contactFormInputSerial = 0;

function contactFieldRow(definition, value) {
  const row = document.createElement('div');
  row.className = 'cf-row';
  const id = `cfField${++contactFormInputSerial}`;
  const label = document.createElement('label');
  label.className = 'cf-label';
  label.htmlFor = id;
  label.textContent = String(isPresent(definition.display_name) ? definition.display_name : definition.name).toUpperCase();
  const integration = definition.integration;
  if (integration && typeof integration === 'object' && isPresent(integration.display_name)) {
    label.append(span('cf-integration', ' · ' + String(integration.display_name)));
  }
  const input = document.createElement('input');
  input.id = id;
  input.className = 'cf-input';
  input.type = guessInputType(definition);
  input.name = definition.name;
  input.dataset.fieldId = definition.id == null ? '' : String(definition.id);
  input.autocomplete = 'off';
  input.spellcheck = false;
  input.value = value;
  row.append(label, input);
  return row;
}

function renderContactFormFields(prefill) {
  const definitions = (contactForm.fields || []).filter(isEditableDefinition);
  if (definitions.length === 0) {
    renderContactFormNoFields();
    return;
  }
  const editing = contactForm.editId != null;
  const body = el('contactFormBody');

  const search = document.createElement('div');
  search.className = 'cf-search';
  const searchLabel = document.createElement('label');
  searchLabel.className = 'cf-label';
  searchLabel.htmlFor = 'contactSearchInput';
  searchLabel.textContent = editing ? 'ALSO ASSIGN NUMBER TO' : 'ASSIGN TO EXISTING CONTACT';
  const searchInput = document.createElement('input');
  searchInput.id = 'contactSearchInput';
  searchInput.className = 'cf-search-input';
  searchInput.type = 'text';
  searchInput.placeholder = 'Search by name, company...';
  searchInput.autocomplete = 'off';
  searchInput.spellcheck = false;
  const results = document.createElement('ul');
  results.id = 'contactSearchResults';
  results.className = 'cf-results hidden';
  searchInput.addEventListener('input', () => onContactSearchInput(searchInput.value));
  search.append(searchLabel, searchInput, results);

  const divider = span('cf-divider', editing ? 'or edit below' : 'or create new');

  const rows = [];
  let phonePrefilled = false;
  for (const definition of definitions) {
    const given = prefill && typeof prefill === 'object' ? prefill[definition.name] : undefined;
    let value = given == null ? '' : String(given);
    if (value === '' && definition.is_phone === true && !phonePrefilled && remoteNumber) {
      value = remoteNumber;
      phonePrefilled = true;
    }
    rows.push(contactFieldRow(definition, value));
  }
  body.replaceChildren(search, divider, ...rows);
}

async function openContactForm(contactId, prefill) {
  const editing = contactId != null;
  const opened = await openPanel('contactForm', {
    beforeShow: () => {
      contactForm.editId = editing ? contactId : null;
      el('contactFormTitle').textContent = editing ? 'Edit contact' : 'Add contact';
      setContactFormMessage('', '');
      el('contactFormSaveBtn').disabled = false;
      const loading = document.createElement('div');
      loading.className = 'panel-loading';
      loading.append(span('spinner', ''), span('panel-loading-text', 'Loading fields…'));
      el('contactFormBody').replaceChildren(loading);
      wantKeyboard('contactForm', true);
    },
    openLine: `CONTACT_FORM_OPEN: ok mode=${editing ? 'edit' : 'add'}`,
  });
  if (!opened) return;
  try {
    await ensureFieldsLoaded();
  } catch (error) {
    const failure = document.createElement('p');
    failure.className = 'panel-error';
    failure.textContent = 'Failed to load fields: ' + errorText(error);
    el('contactFormBody').replaceChildren(failure);
    return;
  }
  if (!panels.contactForm.open) return;
  renderContactFormFields(prefill || {});
  const firstInput = el('contactFormBody').querySelector('input');
  if (firstInput) firstInput.focus();
}

function forgetContactForm() {
  contactForm.editId = null;
  if (contactForm.searchTimer != null) clearTimeout(contactForm.searchTimer);
  contactForm.searchTimer = null;
  wantKeyboard('contactForm', false);
}

function closeContactForm() {
  return closePanel('contactForm');
}

// What a failed save or link says after its prefix: the host's text, else the error's message.
function failureText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string' && error.message !== '') return error.message;
  return 'Unknown error';
}

// After a save the host looks the caller up again; the new card arrives as "integration-update".
function refreshAfterSave(tag, okLine, errorPrefix) {
  setTimeout(async () => {
    await closeContactForm();
    try {
      await invoke('refresh_integration', { callId: String(currentCallId), phoneNumber: remoteNumber });
      dlog(`${tag}: ${okLine}`);
    } catch (error) {
      dlog(`${tag}: ${errorPrefix} - ${errorText(error)}`);
    }
  }, CONTACT_REFRESH_DELAY_MS);
}

async function saveContactForm() {
  const editing = contactForm.editId != null;
  const fields = {};
  for (const input of el('contactFormBody').querySelectorAll('input.cf-input')) {
    const value = input.value.trim();
    if (!editing && value === '') continue;
    fields[input.name] = value;
  }
  if (Object.keys(fields).length === 0) {
    setContactFormMessage('Please fill at least one field.', 'err');
    return;
  }
  const save = el('contactFormSaveBtn');
  save.disabled = true;
  setContactFormMessage('Saving…', '');
  try {
    const answer = parseMaybeJson(
      await invoke('save_contact', { payload: JSON.stringify({ id: editing ? contactForm.editId : null, fields }) }),
    );
    const created = answer && typeof answer === 'object' && answer.action === 'created';
    setContactFormMessage(created ? 'Created, refreshing…' : 'Updated, refreshing…', 'ok');
  } catch (error) {
    save.disabled = false;
    setContactFormMessage('Save failed: ' + failureText(error), 'err');
    return;
  }
  refreshAfterSave('CONTACT_SAVE', 'refresh_integration triggered', 'refresh_integration error');
}

function onContactSearchInput(text) {
  const results = el('contactSearchResults');
  if (contactForm.searchTimer != null) clearTimeout(contactForm.searchTimer);
  contactForm.searchTimer = null;
  const query = text.trim();
  if (query.length < CONTACT_SEARCH_MIN_CHARS) {
    results.replaceChildren();
    results.classList.add('hidden');
    return;
  }
  results.replaceChildren(resultNote('Searching…', ''));
  results.classList.remove('hidden');
  contactForm.searchTimer = setTimeout(() => {
    contactForm.searchTimer = null;
    doContactSearch(query);
  }, CONTACT_SEARCH_QUIET_MS);
}

function resultNote(text, kind) {
  const item = document.createElement('li');
  item.className = 'cf-result-note' + (kind ? ' ' + kind : '');
  item.textContent = text;
  return item;
}

function fieldValueText(field) {
  return field && isPresent(field.value) ? String(field.value) : '';
}

function searchResultName(contact, fields) {
  const named = (test) => fields.find((f) => f && typeof f.name === 'string' && test(f.name) && isPresent(f.value));
  const found =
    named((name) => name === 'Contact') || named((name) => name.toLowerCase().includes('name')) || named((name) => name === 'Company');
  if (found) return String(found.value);
  return 'Contact #' + (contact.id == null ? '' : String(contact.id));
}

async function doContactSearch(query) {
  const results = el('contactSearchResults');
  let answer;
  try {
    answer = parseMaybeJson(await invoke('search_contacts', { query }));
  } catch (error) {
    dlog(`CONTACT_SEARCH: error - ${errorText(error)}`);
    results.replaceChildren(resultNote('Search failed', 'err'));
    return;
  }
  const found = answer && typeof answer === 'object' && Array.isArray(answer.contacts) ? answer.contacts : [];
  if (found.length === 0) {
    results.replaceChildren(resultNote('No contacts found', ''));
    return;
  }
  const digits = callerDigits();
  const rows = [];
  for (const contact of found.slice(0, CONTACT_SEARCH_MAX_SHOWN)) {
    if (!contact || typeof contact !== 'object') continue;
    const fields = Array.isArray(contact.fields) ? contact.fields : [];
    const name = searchResultName(contact, fields);
    const company = fieldValueText(fields.find((f) => f && f.name === 'Company' && isPresent(f.value)));
    const phoneField = fields.find((f) => f && f.is_phone === true);
    const phone = fieldValueText(phoneField);
    const linked = digits !== '' && phone.includes(digits);

    const row = document.createElement('li');
    row.className = 'cf-result' + (linked ? ' linked' : '');
    const line = document.createElement(linked ? 'div' : 'button');
    line.className = 'cf-result-main';
    if (!linked) line.type = 'button';
    line.append(span('cf-result-name', company && company !== name ? `${name} · ${company}` : name));
    if (phone) line.append(span('cf-result-phone', phone));
    if (linked) line.append(span('cf-result-tag', 'Already linked'));
    else line.addEventListener('click', () => assignNumberToExisting(contact));
    row.append(line);
    rows.push(row);
  }
  results.replaceChildren(...rows);
}

async function assignNumberToExisting(contact) {
  if (!remoteNumber) return;
  const fields = Array.isArray(contact.fields) ? contact.fields : [];
  const phoneField = fields.find((f) => f && f.is_phone === true);
  if (!phoneField || typeof phoneField.name !== 'string' || phoneField.name === '') {
    setContactFormMessage('No phone field configured', 'err');
    return;
  }
  // Without its id the service could not tell which contact to change, and would make a new one.
  if (!isPresent(contact.id)) {
    setContactFormMessage('Link failed: this contact cannot be edited', 'err');
    return;
  }
  const digits = callerDigits();
  const old = phoneField.value == null ? '' : String(phoneField.value);
  if (digits !== '' && old.includes(digits)) {
    setContactFormMessage('Number already on this contact', 'err');
    return;
  }
  const save = el('contactFormSaveBtn');
  save.disabled = true;
  setContactFormMessage('Linking…', '');
  try {
    const fieldsToSave = { [phoneField.name]: old ? `${old};${digits}` : digits };
    parseMaybeJson(await invoke('save_contact', { payload: JSON.stringify({ id: contact.id, fields: fieldsToSave }) }));
  } catch (error) {
    save.disabled = false;
    setContactFormMessage('Link failed: ' + failureText(error), 'err');
    return;
  }
  setContactFormMessage('Linked, refreshing…', 'ok');
  refreshAfterSave('ASSIGN_EXISTING', 'refresh triggered', 'refresh error');
}

function initContactForm() {
  PANEL_DEFS.contactForm.afterClose = forgetContactForm;
  window._openContactForm = openContactForm;
  window._collectContactValues = collectContactValues;
  el('contactFormCloseBtn').addEventListener('click', () => closeContactForm());
  el('contactFormCancelBtn').addEventListener('click', () => closeContactForm());
  el('contactFormSaveBtn').addEventListener('click', () => saveContactForm());
}
