// The store's part for the call on screen and its card: the record the page starts from, the
// contacts the CRM found, which of them and which page of its fields and links is shown.
import { parseAnswer } from './shared/host.js';
import { displayNameOf } from './shared/records.js';
import { shownFieldPage, shownLinksPage } from './popup_card_pages.js';
import { changed, state } from './popup_store_state.js';

// ---- Queries ----

export function sameCall(callId) {
  return state.call.id != null && String(callId) === String(state.call.id);
}

// A buffered update the host kept for a call, as this call's: its JSON text parsed, or null when it
// is empty, does not parse, or names no call or another call.
export function bufferedForThisCall(answer) {
  if (answer == null || answer === '') return null;
  let update;
  try {
    update = parseAnswer(answer);
  } catch {
    return null;
  }
  if (!update || typeof update !== 'object' || update.call_id == null || !sameCall(update.call_id)) return null;
  return update;
}

// ---- The call's record: what the host hands the page ----

// The call's record as the page starts from it; `startTime` already read into epoch milliseconds.
export function callLoaded(data, startTime) {
  const call = state.call;
  call.active = true;
  call.direction = data.direction || 'incoming';
  call.remoteName = data.remote_name == null ? '' : String(data.remote_name);
  call.remoteNumber = data.remote_number == null ? '' : String(data.remote_number);
  call.nameLine = call.remoteName || 'Unknown caller';
  call.id = data.id == null ? null : data.id;
  call.contacts = Array.isArray(data.integration) ? data.integration : [];
  call.defaultLinks = Array.isArray(data.default_links) ? data.default_links : [];
  call.extTrackingId = data.ext_tracking_id == null ? null : data.ext_tracking_id;
  call.xsiCallId = data.xsi_call_id == null ? null : data.xsi_call_id;
  if (startTime != null) call.startTime = startTime;
}

// ---- The card ----

// The card is drawn anew for the contact now selected; its name, if it has one, names the caller.
export function contactShown() {
  const call = state.call;
  const contact = call.contacts[call.contactIndex];
  const fields = contact && typeof contact === 'object' && Array.isArray(contact.fields) ? contact.fields : [];
  const name = call.contacts.length ? displayNameOf(fields) : null;
  if (name != null) call.nameLine = name;
  call.linksPage = 0;
  call.cardRevision += 1;
  changed();
}

export function contactsArrived(contacts) {
  state.call.contacts = contacts;
  if (state.call.contactIndex >= contacts.length) state.call.contactIndex = 0;
  contactShown();
}

export function defaultLinksArrived(links) {
  state.call.defaultLinks = links;
}

// Resolves whether the arrows moved: not past the first or the last contact.
export function contactMoved(step) {
  const next = state.call.contactIndex + step;
  if (next < 0 || next > state.call.contacts.length - 1) return false;
  state.call.contactIndex = next;
  contactShown();
  return true;
}

export function fieldPageMoved(step) {
  const call = state.call;
  call.fieldPages[call.contactIndex] = shownFieldPage(call) + step;
  changed();
}

export function linksPageMoved(step) {
  state.call.linksPage = shownLinksPage(state.call) + step;
  changed();
}

export function xsiCallIdReported(id) {
  state.call.xsiCallId = String(id);
}

// The call moved to another party (a transfer reached us, for example): a fresh card for the new one.
export function partyChanged(name, number) {
  const call = state.call;
  call.remoteName = name;
  call.remoteNumber = number;
  call.contacts = [];
  call.contactIndex = 0;
  call.nameLine = name || 'Unknown caller';
  contactShown();
}
