// The contact form, the third side panel: add a CRM contact for the caller, edit the contact on the
// card, or add the caller's number to an existing contact found by a search. A save asks the host
// for a fresh lookup, whose contacts reach the card as "integration-update".
import { $ } from './shared/dom.js';
import { errorText, invoke, parseAnswer } from './shared/host.js';
import { dlog } from './popup_log.js';
import { isPresent } from './shared/records.js';
import { ensureFieldsLoaded } from './shared/field_definitions.js';
import { state } from './popup_store_state.js';
import {
  contactFieldsFailed,
  contactFieldsLoaded,
  contactFormMessage,
  contactFormOpening,
  contactFormReady,
  contactSaveFailed,
  contactSaveStarted,
  contactSearchChanged,
  searchTimerCleared,
  searchTimerStarted,
} from './popup_contact_form_store.js';
import { callerDigits, searchResultName } from './popup_format.js';
import { closePanel, openPanel } from './popup_panel_frame.js';
import { wantKeyboard } from './popup_window.js';
import { editableDefinitions } from './popup_contact_form_view.js';

const SEARCH_QUIET_MS = 300;
const SEARCH_MIN_CHARS = 2;
const SEARCH_MAX_SHOWN = 8;
const REFRESH_DELAY_MS = 500;

const { call, contactForm } = state;
const setMessage = contactFormMessage;

export async function openContactForm(contactId, prefill) {
  const editing = contactId != null;
  const opened = await openPanel('contactForm', {
    beforeShow: () => {
      contactFormOpening(editing ? contactId : null);
      wantKeyboard('contactForm', true);
    },
    openLine: `CONTACT_FORM_OPEN: ok mode=${editing ? 'edit' : 'add'}`,
  });
  if (!opened) return;
  try {
    await ensureFieldsLoaded(contactForm.fields, contactFieldsLoaded);
  } catch (error) {
    contactFieldsFailed(errorText(error));
    return;
  }
  if (!state.panels.contactForm.open) return;
  contactFormReady(prefill, editableDefinitions().length > 0);
  const firstInput = $('contactFormBody').querySelector('input');
  if (firstInput) firstInput.focus();
}

// After a save the host looks the caller up again; the new card arrives as "integration-update".
function refreshAfterSave(tag, okLine, errorPrefix) {
  setTimeout(async () => {
    await closePanel('contactForm');
    try {
      await invoke('refresh_integration', { callId: String(call.id), phoneNumber: call.remoteNumber });
      dlog(`${tag}: ${okLine}`);
    } catch (error) {
      dlog(`${tag}: ${errorPrefix} - ${errorText(error)}`);
    }
  }, REFRESH_DELAY_MS);
}

// Sends one contact to the host; the form says what became of it.
async function saveContact(payload, { busyText, failurePrefix, done }) {
  contactSaveStarted(busyText);
  let answer;
  try {
    answer = parseAnswer(await invoke('save_contact', { payload: JSON.stringify(payload) }));
  } catch (error) {
    contactSaveFailed(failurePrefix + errorText(error));
    return;
  }
  done(answer);
}

async function saveContactForm() {
  const editing = contactForm.editId != null;
  const fields = {};
  for (const input of $('contactFormBody').querySelectorAll('input.cf-input')) {
    const value = input.value.trim();
    if (!editing && value === '') continue;
    fields[input.name] = value;
  }
  if (Object.keys(fields).length === 0) {
    setMessage('Please fill at least one field.', 'err');
    return;
  }
  await saveContact(
    { id: editing ? contactForm.editId : null, fields },
    {
      busyText: 'Saving…',
      failurePrefix: 'Save failed: ',
      done: (answer) => {
        const created = answer && typeof answer === 'object' && answer.action === 'created';
        setMessage(created ? 'Created, refreshing…' : 'Updated, refreshing…', 'ok');
        refreshAfterSave('CONTACT_SAVE', 'refresh_integration triggered', 'refresh_integration error');
      },
    },
  );
}

const setSearch = contactSearchChanged;

export function onContactSearchInput(text) {
  searchTimerCleared();
  const query = text.trim();
  if (query.length < SEARCH_MIN_CHARS) {
    setSearch('hidden');
    return;
  }
  setSearch('searching');
  searchTimerStarted(
    setTimeout(() => {
      searchTimerCleared();
      doContactSearch(query);
    }, SEARCH_QUIET_MS),
  );
}

function fieldValueText(field) {
  return field && isPresent(field.value) ? String(field.value) : '';
}

async function doContactSearch(query) {
  let answer;
  try {
    answer = parseAnswer(await invoke('search_contacts', { query }));
  } catch (error) {
    dlog(`CONTACT_SEARCH: error - ${errorText(error)}`);
    setSearch('failed');
    return;
  }
  const found = answer && typeof answer === 'object' && Array.isArray(answer.contacts) ? answer.contacts : [];
  if (found.length === 0) {
    setSearch('none');
    return;
  }
  const digits = callerDigits(call.remoteNumber);
  const results = [];
  for (const contact of found.slice(0, SEARCH_MAX_SHOWN)) {
    if (!contact || typeof contact !== 'object') continue;
    const fields = Array.isArray(contact.fields) ? contact.fields : [];
    const name = searchResultName(contact, fields);
    const company = fieldValueText(fields.find((f) => f && f.name === 'Company' && isPresent(f.value)));
    const phone = fieldValueText(fields.find((f) => f && f.is_phone === true));
    const title = company && company !== name ? `${name} · ${company}` : name;
    results.push({ contact, title, phone, linked: digits !== '' && phone.includes(digits) });
  }
  setSearch('results', results);
}

export async function assignNumberToExisting(contact) {
  if (!call.remoteNumber) return;
  const fields = Array.isArray(contact.fields) ? contact.fields : [];
  const phoneField = fields.find((f) => f && f.is_phone === true);
  if (!phoneField || typeof phoneField.name !== 'string' || phoneField.name === '') {
    setMessage('No phone field configured', 'err');
    return;
  }
  // Without its id the service could not tell which contact to change, and would make a new one.
  if (!isPresent(contact.id)) {
    setMessage('Link failed: this contact cannot be edited', 'err');
    return;
  }
  const digits = callerDigits(call.remoteNumber);
  const old = phoneField.value == null ? '' : String(phoneField.value);
  if (digits !== '' && old.includes(digits)) {
    setMessage('Number already on this contact', 'err');
    return;
  }
  await saveContact(
    { id: contact.id, fields: { [phoneField.name]: old ? `${old};${digits}` : digits } },
    {
      busyText: 'Linking…',
      failurePrefix: 'Link failed: ',
      done: () => {
        setMessage('Linked, refreshing…', 'ok');
        refreshAfterSave('ASSIGN_EXISTING', 'refresh triggered', 'refresh error');
      },
    },
  );
}

export function bindContactForm() {
  $('contactFormCloseBtn').addEventListener('click', () => closePanel('contactForm'));
  $('contactFormCancelBtn').addEventListener('click', () => closePanel('contactForm'));
  $('contactFormSaveBtn').addEventListener('click', () => saveContactForm());
}
