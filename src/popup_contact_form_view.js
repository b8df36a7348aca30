// Draws the contact form from its state: the title, the body (loading, a failure, the no-fields
// state, or the search and one row per editable field), the search results, the message line and
// the Save button. The body is built anew only when its revision moves on, so typed text stays.
import { $, element, metaContent, setShown } from './shared/dom.js';
import { errorText, openInSystem } from './shared/host.js';
import { dlog } from './popup_log.js';
import { fieldRow as sharedFieldRow } from './shared/field_row.js';
import { isPresent } from './shared/records.js';
import { actions, state } from './popup_store_state.js';
import { isEditableDefinition } from './popup_format.js';

const { call, contactForm } = state;

export function editableDefinitions() {
  return (contactForm.fields || []).filter(isEditableDefinition);
}

function loadingBody(text) {
  const loading = element('div', 'panel-loading');
  loading.append(element('span', 'spinner', ''), element('span', 'panel-loading-text', text));
  return [loading];
}

function noFieldsBody() {
  const link = element('a', 'cf-portal-link', 'Open the admin portal');
  link.href = '#';
  link.addEventListener('click', (event) => {
    event.preventDefault();
    const portal = metaContent('quendal-admin-portal');
    if (!portal) return;
    openInSystem(portal).catch((error) => dlog(`CONTACT_FORM: admin portal not opened - ${errorText(error)}`));
  });
  return [
    element('p', 'cf-empty', 'No editable fields are configured for your company.'),
    element('p', 'cf-empty-hint', "Contact fields are set up on your company's Integrations page in the admin portal."),
    link,
  ];
}

const FIELD_CLASSES = { row: 'cf-row', label: 'cf-label', integration: 'cf-integration', input: 'cf-input' };

// `serial` tells the body's inputs apart, and those of one body from those of the bodies before it.
function fieldRow(definition, value, serial) {
  const { row, input } = sharedFieldRow(definition, {
    id: `cfField${contactForm.bodyRevision}_${serial}`,
    title: isPresent(definition.display_name) ? definition.display_name : definition.name,
    classes: FIELD_CLASSES,
  });
  input.name = definition.name;
  input.spellcheck = false;
  input.value = value;
  return row;
}

function fieldsBody() {
  const editing = contactForm.editId != null;
  const search = element('div', 'cf-search');
  const searchLabel = element('label', 'cf-label', editing ? 'ALSO ASSIGN NUMBER TO' : 'ASSIGN TO EXISTING CONTACT');
  searchLabel.htmlFor = 'contactSearchInput';
  const searchInput = element('input', 'cf-search-input');
  searchInput.id = 'contactSearchInput';
  searchInput.type = 'text';
  searchInput.placeholder = 'Search by name, company...';
  searchInput.autocomplete = 'off';
  searchInput.spellcheck = false;
  searchInput.addEventListener('input', () => actions.contactSearchTyped(searchInput.value));
  const results = element('ul', 'cf-results hidden');
  results.id = 'contactSearchResults';
  search.append(searchLabel, searchInput, results);

  const rows = [];
  let phonePrefilled = false;
  const prefill = contactForm.prefill;
  for (const definition of editableDefinitions()) {
    const given = prefill[definition.name];
    let value = given == null ? '' : String(given);
    // The first phone field left empty gets the caller's number.
    if (value === '' && definition.is_phone === true && !phonePrefilled && call.remoteNumber) {
      value = call.remoteNumber;
      phonePrefilled = true;
    }
    rows.push(fieldRow(definition, value, rows.length + 1));
  }
  return [search, element('span', 'cf-divider', editing ? 'or edit below' : 'or create new'), ...rows];
}

function resultRow(result) {
  const row = element('li', 'cf-result' + (result.linked ? ' linked' : ''));
  const line = element(result.linked ? 'div' : 'button', 'cf-result-main');
  if (!result.linked) line.type = 'button';
  line.append(element('span', 'cf-result-name', result.title));
  if (result.phone) line.append(element('span', 'cf-result-phone', result.phone));
  if (result.linked) line.append(element('span', 'cf-result-tag', 'Already linked'));
  else line.addEventListener('click', () => actions.assignNumberToExisting(result.contact));
  row.append(line);
  return row;
}

function drawSearch() {
  const results = $('contactSearchResults');
  if (!results) return;
  const { status } = contactForm.search;
  setShown(results, status !== 'hidden');
  if (status === 'hidden') results.replaceChildren();
  else if (status === 'searching') results.replaceChildren(element('li', 'cf-result-note', 'Searching…'));
  else if (status === 'failed') results.replaceChildren(element('li', 'cf-result-note err', 'Search failed'));
  else if (status === 'none') results.replaceChildren(element('li', 'cf-result-note', 'No contacts found'));
  else results.replaceChildren(...contactForm.search.results.map(resultRow));
}

export function renderContactForm() {
  if (!call.active) return;
  $('contactFormTitle').textContent = contactForm.editId != null ? 'Edit contact' : 'Add contact';
  const message = $('contactFormMsg');
  message.textContent = contactForm.message;
  message.className = 'contact-form-msg' + (contactForm.messageKind ? ' ' + contactForm.messageKind : '');
  $('contactFormSaveBtn').disabled = !contactForm.saveEnabled;
  // The body and the search results keep the revision they were drawn for (the markup's is 0), so that
  // typed text stays.
  const body = $('contactFormBody');
  if ((body.dataset.drawnFor ?? '0') !== String(contactForm.bodyRevision)) {
    body.dataset.drawnFor = String(contactForm.bodyRevision);
    const bodies = {
      loading: () => loadingBody('Loading fields…'),
      failed: () => [element('p', 'panel-error', 'Failed to load fields: ' + contactForm.failure)],
      nofields: noFieldsBody,
      fields: fieldsBody,
    };
    body.replaceChildren(...bodies[contactForm.body]());
  }
  const results = $('contactSearchResults');
  if (results && (results.dataset.drawnFor ?? '0') !== String(contactForm.search.revision)) {
    results.dataset.drawnFor = String(contactForm.search.revision);
    drawSearch();
  }
}
