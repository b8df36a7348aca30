// The lookup page's drawing, from its store: contact cards, link buttons, the no-match state and the
// form with its fields. Service text always goes in as text, never as markup. Clicks go to the
// page's declared actions.
import { $, button, element, metaContent, setShown } from './shared/dom.js';
import { fieldRow } from './shared/field_row.js';
import { linkInitials } from './shared/links.js';
import { displayNameOf, isPresent } from './shared/records.js';
import { actions, state } from './search_store.js';

const FIELDS_PER_CARD = 4;
const FIELD_CLASSES = { row: 'form-row', label: 'form-label', integration: 'integration-name', input: 'form-input' };

function fieldsOf(contact) {
  return Array.isArray(contact.fields) ? contact.fields.filter((f) => f && typeof f === 'object') : [];
}

function fieldName(field) {
  return typeof field.name === 'string' ? field.name : '';
}

function companyOf(contact) {
  if (isPresent(contact.company)) return String(contact.company);
  const field = fieldsOf(contact).find((f) => fieldName(f) === 'Company' && isPresent(f.value));
  return field ? String(field.value) : null;
}

function listedFields(contact) {
  return fieldsOf(contact).filter(
    (f) => isPresent(f.value) && f.show_in_fields !== false && fieldName(f) !== 'Contact',
  );
}

// Field name to the value's text (the empty text for none); a later field of the same name wins.
function currentValues(contact) {
  const values = {};
  for (const field of fieldsOf(contact)) {
    const name = fieldName(field);
    if (name === '') continue;
    values[name] = field.value === undefined || field.value === null ? '' : String(field.value);
  }
  return values;
}

export function hasAddress(link) {
  return typeof link.url === 'string' && link.url !== '';
}

export function spinnerBox(text) {
  const box = element('div', 'state-box');
  const spinner = element('div', 'spinner');
  spinner.setAttribute('aria-hidden', 'true');
  box.append(spinner, element('div', 'state-line', text));
  return box;
}

function linkNode(link, onOpen) {
  const initials = linkInitials(link);
  const tooltip = typeof link.name === 'string' ? link.name : '';
  if (!hasAddress(link)) {
    const empty = element('span', 'link-btn is-empty', initials);
    empty.title = tooltip;
    return empty;
  }
  const node = button('link-btn', initials);
  node.title = tooltip;
  // The spoken name starts with the initials the button shows, so that a user who says what they
  // see reaches it, and goes on with the link's full name.
  if (tooltip !== '') node.setAttribute('aria-label', initials + ' ' + tooltip);
  const url = link.url;
  node.addEventListener('click', () => onOpen(url));
  return node;
}

function linkRow(links, onOpen) {
  const row = element('div', 'links');
  for (const link of links) row.append(linkNode(link, onOpen));
  return row;
}

// A phone field's own Call button, on a line of its own under the field's row.
function callRow(number, onCall) {
  const row = element('div', 'call-row');
  const call = button('call-btn', 'Call', 'Call this number from your phone');
  call.setAttribute('aria-label', 'Call ' + number);
  call.addEventListener('click', () => onCall(number));
  row.append(call);
  return row;
}

// `onEdit(id, values)` opens the form for the contact; `onOpen(url)` opens a link; `onCall(number)`
// dials a phone field's number.
export function contactCard(contact, { onEdit, onOpen, onCall }) {
  const card = element('div', 'card');
  const name = isPresent(contact.name) ? String(contact.name) : displayNameOf(fieldsOf(contact)) || 'Contact';
  if (isPresent(contact.id)) {
    const edit = button('edit-btn', 'Edit', 'Edit this contact');
    const id = contact.id;
    const values = currentValues(contact);
    edit.addEventListener('click', () => onEdit(id, values));
    card.append(edit);
  }
  card.append(element('div', 'card-name', name));
  const company = companyOf(contact);
  if (company !== null) card.append(element('div', 'card-company', company));
  for (const field of listedFields(contact).slice(0, FIELDS_PER_CARD)) {
    const label = [field.display_name, field.name, field.key].find((t) => isPresent(t));
    const row = element('div', 'field-row');
    const value = element('span', 'field-value', String(field.value));
    value.title = String(field.value);
    row.append(element('span', 'field-label', label === undefined ? '' : String(label)), value);
    card.append(row);
    if (field.is_phone === true && onCall) card.append(callRow(String(field.value), onCall));
  }
  const links = Array.isArray(contact.links) ? contact.links.filter((l) => l && typeof l === 'object') : [];
  if (links.length > 0) card.append(linkRow(links, onOpen));
  return card;
}

// The no-match state; `onAdd()` offers the query as a new contact.
export function emptyState({ query, defaultLinks, attempted }, { onAdd, onOpen }) {
  const box = element('div', 'state-box');
  const sign = element('div', 'state-sign', '\u{1F50D}');
  sign.setAttribute('aria-hidden', 'true');
  let line = `No records found for "${query}"`;
  if (Array.isArray(attempted) && attempted.length > 0) line += ` (searched: ${attempted.map(String).join(', ')})`;
  const add = button('add-query-btn', `+ Add "${query}" as a new contact`);
  add.addEventListener('click', onAdd);
  box.append(sign, element('div', 'state-line', line), add);
  const links = Array.isArray(defaultLinks)
    ? defaultLinks.filter((l) => l && typeof l === 'object' && hasAddress(l))
    : [];
  if (links.length > 0) box.append(linkRow(links, onOpen));
  return box;
}

// A field that is an integration's own link or id field is never offered for editing.
export function isIntegrationField(definition) {
  const integration = definition.integration;
  return (
    !!integration &&
    typeof integration === 'object' &&
    isPresent(integration.id) &&
    definition.name === integration.display_name
  );
}

export function noFieldsBox(onPortal) {
  const box = element('div', 'state-box');
  const portal = button('portal-link', 'Open the admin portal');
  portal.addEventListener('click', onPortal);
  box.append(
    element('div', 'state-line', 'No editable fields are configured for your company.'),
    element('div', 'state-line', "Contact fields are set up on your company's Integrations page in the admin portal."),
    portal,
  );
  return box;
}

// The form's rows for the editable `fields`, filled from `prefill`: a field's own value by name, else
// the no-match shortcut's guesses (a phone, an e-mail or a name) in the first field that fits.
export function fillFormBody(body, fields, prefill) {
  const nameOf = (definition) => String(definition.name ?? '').toLowerCase();
  const firstPhone = fields.findIndex((d) => d.is_phone === true);
  const firstEmail = fields.findIndex((d) => nameOf(d).includes('email'));
  const firstName = fields.findIndex((d) => nameOf(d).includes('name') || nameOf(d).includes('contact'));
  const guess = (key) => (typeof prefill[key] === 'string' && prefill[key] !== '' ? prefill[key] : null);
  const phoneGuess = guess('__phoneGuess');
  const emailGuess = guess('__emailGuess');
  const nameGuess = guess('__nameGuess');
  let nameGuessTaken = false;

  const rows = fields.map((definition, index) => {
    const title = [definition.display_name, definition.name].find((t) => isPresent(t));
    const { row, input } = fieldRow(definition, {
      id: 'formField' + index,
      title: title === undefined ? '' : title,
      classes: FIELD_CLASSES,
    });
    input.dataset.fieldName = definition.name === undefined || definition.name === null ? '' : String(definition.name);
    const own = prefill[input.dataset.fieldName];
    if (input.dataset.fieldName !== '' && typeof own === 'string' && own !== '') {
      input.value = own;
    } else if (index === firstPhone && phoneGuess !== null) {
      input.value = phoneGuess;
    } else if (index === firstEmail && emailGuess !== null) {
      input.value = emailGuess;
    } else if (index === firstName && nameGuess !== null) {
      input.value = nameGuess;
      nameGuessTaken = true;
    }
    return row;
  });
  body.replaceChildren(...rows);
  // A name guess that found no name field goes into the first text input, if that one is empty.
  if (nameGuess !== null && !nameGuessTaken) {
    const firstText = body.querySelector('input[type="text"]');
    if (firstText && firstText.value === '') firstText.value = nameGuess;
  }
}

// Whether `node` was last drawn for `key`; if not, it is marked as drawn for it now. A region is drawn
// again only when its state is new, so the form's inputs keep what the user typed.
function drawnFor(node, key) {
  if (node.dataset.drawnFor === key) return true;
  node.dataset.drawnFor = key;
  return false;
}

function drawResults() {
  const results = state.results;
  const area = $('resultsArea');
  if (results === null || drawnFor(area, String(state.resultsRevision))) return;
  const onOpen = (url) => actions.openExternal(url);
  if (results.kind === 'searching') area.replaceChildren(spinnerBox('Searching...'));
  else if (results.kind === 'error') area.replaceChildren(element('div', 'error-line', 'Error: ' + results.text));
  else if (results.kind === 'empty')
    area.replaceChildren(emptyState(results, { onAdd: () => actions.addQuery(results.query), onOpen }));
  else
    area.replaceChildren(
      ...results.contacts.map((c) =>
        contactCard(c, {
          onEdit: (id, values) => actions.openForm(id, values),
          onOpen,
          onCall: (number) => actions.callNumber(number),
        }),
      ),
    );
}

function drawFormBody() {
  const form = state.form;
  const body = $('formBody');
  if (drawnFor(body, form.generation + ':' + form.body)) return;
  if (form.body === 'loading') body.replaceChildren(spinnerBox('Loading fields...'));
  else if (form.body === 'failed')
    body.replaceChildren(element('div', 'state-box', 'Failed to load fields: ' + form.failure));
  else if (form.body === 'none')
    body.replaceChildren(noFieldsBox(() => actions.openExternal(metaContent('quendal-settings-portal'))));
  else fillFormBody(body, form.fields, form.prefill);
}

// The page's one render: the search button, the results and the form, each from the store.
export function render() {
  $('searchBtn').disabled = state.searching;
  const dial = $('dialStatus');
  dial.textContent = state.dial.text;
  dial.classList.toggle('is-error', state.dial.status === 'failed');
  setShown(dial, state.dial.text !== '');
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
