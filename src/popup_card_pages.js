// Which page of fields and of links the card shows, read from the call's state. A page kept from an
// earlier contact list may lie past the end of the current one: the fields then show their first
// page, the links their last. Pure functions: the card's view draws from them and the store moves on
// from what they show.
import { cardFields, hasOpenableUrl } from './popup_format.js';

export const FIELDS_PER_PAGE = 2;
export const LINKS_PER_PAGE = 5;

export function currentContact(call) {
  const contact = call.contacts[call.contactIndex];
  return contact && typeof contact === 'object' ? contact : {};
}

// The field rows of the contact shown: not phones, not the name, not hidden, with a value.
export function fieldRows(call) {
  if (call.contacts.length === 0) return [];
  const fields = currentContact(call).fields;
  return cardFields(Array.isArray(fields) ? fields : []);
}

export function fieldPageCount(call) {
  return Math.max(1, Math.ceil(fieldRows(call).length / FIELDS_PER_PAGE));
}

export function shownFieldPage(call) {
  const page = call.fieldPages[call.contactIndex] || 0;
  return page >= fieldPageCount(call) ? 0 : page;
}

// The links the zone shows: the contact's, or the defaults when there is no contact.
export function linkItems(call) {
  if (call.contacts.length === 0) return call.defaultLinks.filter(hasOpenableUrl);
  const links = currentContact(call).links;
  return Array.isArray(links) ? links.filter(hasOpenableUrl) : [];
}

export function linksPageCount(call) {
  return Math.ceil(linkItems(call).length / LINKS_PER_PAGE);
}

export function shownLinksPage(call) {
  const last = Math.max(0, linksPageCount(call) - 1);
  return Math.min(call.linksPage, last);
}
