// What the popup reads out of the service's records and how it writes numbers, times and durations.
// Pure functions: no state, no page.
import { isPresent } from './shared/records.js';

const START_TIME_TOLERANCE_MS = 60000;
const TRANSCRIPTION_EXCERPT = 260;

export function formatPhoneNumber(number) {
  if (number == null || number === '') return '';
  const text = String(number);
  let digits = text.replace(/\D/g, '');
  if (digits.length === 11 && digits.startsWith('1')) digits = digits.slice(1);
  else if (digits.length !== 10) return text;
  return `(${digits.slice(0, 3)}) ${digits.slice(3, 6)}-${digits.slice(6)}`;
}

// The caller's digits as a CRM stores them: a leading 1 of an 11-digit number dropped.
export function callerDigits(number) {
  let digits = String(number).replace(/\D/g, '');
  if (digits.length === 11 && digits.startsWith('1')) digits = digits.slice(1);
  return digits;
}

export function isExternalNumber(number) {
  return String(number == null ? '' : number).replace(/\D/g, '').length >= 7;
}

// Epoch milliseconds of the call's start; a bare "YYYY-MM-DD hh:mm:ss" is UTC.
export function parseStartTime(value) {
  let ms = NaN;
  if (typeof value === 'number') {
    ms = value;
  } else if (typeof value === 'string') {
    let text = value;
    if (!text.includes('Z') && !text.includes('+') && !text.includes('T')) text = text.replace(' ', 'T') + 'Z';
    ms = Date.parse(text);
  }
  const now = Date.now();
  if (!Number.isFinite(ms) || ms > now + START_TIME_TOLERANCE_MS) return now;
  return ms;
}

// MM:SS of whole seconds since `start`; the minutes are not capped at 59.
export function timerText(start, now) {
  const seconds = Math.max(0, Math.floor((now - start) / 1000));
  const minutes = String(Math.floor(seconds / 60)).padStart(2, '0');
  return `${minutes}:${String(seconds % 60).padStart(2, '0')}`;
}

export function formatHistTime(value) {
  try {
    const date = new Date(value);
    if (Number.isNaN(date.getTime())) return '';
    return date.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
  } catch {
    return '';
  }
}

export function formatAiTime(value) {
  const date = new Date(value);
  if (value == null || value === '' || Number.isNaN(date.getTime())) return '';
  return date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
}

export function formatDurationSec(value) {
  const seconds = Math.floor(Number(value));
  if (!Number.isFinite(seconds) || seconds <= 0) return '0s';
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3600) {
    const rest = seconds % 60;
    return rest ? `${Math.floor(seconds / 60)}m ${rest}s` : `${Math.floor(seconds / 60)}m`;
  }
  const minutes = Math.floor((seconds % 3600) / 60);
  const hours = Math.floor(seconds / 3600);
  return minutes ? `${hours}h ${minutes}m` : `${hours}h`;
}

export function bestCallSummary(call) {
  const legs = call && Array.isArray(call.journey) ? call.journey.filter((leg) => leg && typeof leg === 'object') : [];
  const summarised = legs.find((leg) => typeof leg.summary === 'string' && leg.summary.trim() !== '');
  if (summarised) return summarised.summary.trim();
  const transcribed = legs.find((leg) => typeof leg.transcription === 'string' && leg.transcription.trim() !== '');
  if (!transcribed) return '';
  const text = transcribed.transcription.trim();
  return text.length > TRANSCRIPTION_EXCERPT ? text.slice(0, TRANSCRIPTION_EXCERPT) + '…' : text;
}

export function plural(count, word) {
  return `${count} ${count === 1 ? word : word + 's'}`;
}

export function countOf(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

export function lowerText(value) {
  return typeof value === 'string' ? value.toLowerCase() : '';
}

export function hasOpenableUrl(link) {
  return !!link && typeof link.url === 'string' && link.url !== '' && link.url !== 'mailto:';
}

// The fields a card lists: not phones, not the name, not hidden, with a value.
export function cardFields(fields) {
  return fields.filter(
    (f) => f && !f.is_phone && isPresent(f.value) && f.name !== 'Contact' && f.show_in_fields !== false,
  );
}

// Every named field of a contact as name -> value text, for the edit form.
export function collectContactValues(contact) {
  const values = {};
  const fields = contact && Array.isArray(contact.fields) ? contact.fields : [];
  for (const field of fields) {
    if (!field || typeof field.name !== 'string' || field.name === '') continue;
    values[field.name] = field.value == null ? '' : String(field.value);
  }
  return values;
}

// A connected system's own link or id field is never offered for editing.
export function isEditableDefinition(definition) {
  if (!definition || typeof definition !== 'object' || typeof definition.name !== 'string' || definition.name === '') {
    return false;
  }
  const integration = definition.integration;
  const ownField =
    integration &&
    typeof integration === 'object' &&
    isPresent(integration.id) &&
    definition.name === integration.display_name;
  return !ownField;
}

export function searchResultName(contact, fields) {
  const named = (test) => fields.find((f) => f && typeof f.name === 'string' && test(f.name) && isPresent(f.value));
  const found =
    named((name) => name === 'Contact') ||
    named((name) => name.toLowerCase().includes('name')) ||
    named((name) => name === 'Company');
  if (found) return String(found.value);
  return 'Contact #' + (contact.id == null ? '' : String(contact.id));
}

// A CRM address reaches the log as its scheme, host and path length only: its path, query and
// fragment may carry session ids and tokens.
export function addressForLog(url) {
  try {
    const address = new URL(url);
    const host = address.hostname ? `//${address.hostname}` : '';
    return `${address.protocol}${host} (path ${address.pathname.length})`;
  } catch {
    return '(unreadable address)';
  }
}
