// Draws the caller zone and the contact card (name line, contact arrows, fields, links) from the
// call's state. The card is built anew only when its revision moves on; the field rows and link
// tiles when their page does (each region keeps the key it was drawn for). Service texts go in as
// text, never as markup. Clicks go to the page's declared actions.
import { $, button, element, setShown } from './shared/dom.js';
import { dlog } from './popup_log.js';
import { isPresent, linkImageSource } from './shared/records.js';
import { linkInitials } from './shared/links.js';
import { actions, state } from './popup_store_state.js';
import { addressForLog, collectContactValues, formatPhoneNumber, hasOpenableUrl } from './popup_format.js';
import {
  FIELDS_PER_PAGE,
  LINKS_PER_PAGE,
  currentContact,
  fieldPageCount,
  fieldRows,
  linkItems,
  linksPageCount,
  shownFieldPage,
  shownLinksPage,
} from './popup_card_pages.js';

const call = state.call;

// Whether `node` was last drawn for `key`; if not, it is marked as drawn for it now.
function drawnFor(node, key) {
  if (node.dataset.drawnFor === key) return true;
  node.dataset.drawnFor = key;
  return false;
}

function drawNameLine(contact) {
  const line = $('callerName');
  // A new element for each name written: element timing reports an element's text only at its first
  // paint, so a name written into the element that has painted the placeholder would never be timed.
  const shown = line.querySelector('.caller-name-text');
  const name = shown.cloneNode(false);
  name.textContent = call.nameLine;
  shown.replaceWith(name);
  // An edit button belongs to the contact drawn with it.
  for (const old of line.querySelectorAll('.edit-contact-btn')) old.remove();
  if (call.contacts.length === 0 || !isPresent(contact.id)) return;
  const edit = button('edit-contact-btn', '✎', 'Edit this contact');
  edit.addEventListener('click', () => actions.openContactForm(contact.id, collectContactValues(contact)));
  line.append(edit);
}

function drawNoRecord() {
  const add = button('add-contact-btn', '+ Add', 'Add a new contact for this caller');
  add.addEventListener('click', () => actions.openContactForm(null, {}));
  $('noRecordMsg').replaceChildren(document.createTextNode('No records found'), document.createTextNode(' '), add);
}

function logLinks(contact) {
  if (!Array.isArray(contact.links)) {
    dlog('RENDER_LINKS: no links on contact');
    return;
  }
  const withUrl = contact.links.filter(hasOpenableUrl);
  const summary = withUrl.map((l) => ({ n: l.name || l.initials, u: addressForLog(String(l.url)) }));
  dlog(`RENDER_LINKS: total=${contact.links.length} withUrl=${withUrl.length} links=${JSON.stringify(summary)}`);
}

function drawCard() {
  dlog(`RENDER: contactIdx=${call.contactIndex}/${call.contacts.length} callId=${call.id}`);
  const contact = currentContact(call);
  const none = call.contacts.length === 0;
  setShown($('callerCompany'), false);
  setShown($('contactNav'), call.contacts.length > 1);
  $('contactCounter').textContent = `${call.contactIndex + 1}/${call.contacts.length}`;
  drawNameLine(contact);
  setShown($('noRecordMsg'), none);
  setShown($('fieldsSection'), !none);
  if (none) drawNoRecord();
  else logLinks(contact);
}

function drawFields() {
  const rows = fieldRows(call);
  const pageCount = fieldPageCount(call);
  const page = shownFieldPage(call);
  if (drawnFor($('fieldsSection'), `${call.cardRevision}/${call.contactIndex}/${page}`)) return;
  if (call.contacts.length === 0) {
    $('fieldsSection').replaceChildren();
    return;
  }
  const shown = rows.slice(page * FIELDS_PER_PAGE, (page + 1) * FIELDS_PER_PAGE);
  const lines = [];
  for (let i = 0; i < FIELDS_PER_PAGE; i++) {
    const field = shown[i];
    const row = element('div', 'field-row');
    const name = element('span', 'field-name');
    const value = element('span', 'field-value');
    if (field) {
      name.textContent = String(field.name);
      value.textContent = String(field.value);
      value.title = String(field.value);
    } else {
      row.classList.add('invisible');
    }
    const up = i === 0;
    const arrow = button('field-arrow', up ? '▲' : '▼', up ? 'Previous' : 'More');
    arrow.disabled = up ? page === 0 : page >= pageCount - 1;
    arrow.addEventListener('click', () => actions.moveFieldPage(up ? -1 : 1));
    row.append(name, value, arrow);
    lines.push(row);
  }
  $('fieldsSection').replaceChildren(...lines);
}

function linkTile(link) {
  const initials = linkInitials(link, { upperCase: true, fallback: '??' });
  const tile = button('link-tile', undefined, link.display_name || link.name || initials);
  const source = linkImageSource(link);
  if (source) {
    const image = element('img');
    image.src = source;
    image.alt = initials;
    tile.append(image);
  } else {
    tile.append(element('span', 'link-initials', initials));
  }
  tile.addEventListener('click', () => actions.openLink(link, initials));
  return tile;
}

function drawLinks() {
  const items = linkItems(call);
  const pageCount = linksPageCount(call);
  const page = shownLinksPage(call);
  const section = $('linksSection');
  if (drawnFor(section, `${call.cardRevision}/${page}`)) return;
  section.replaceChildren();
  if (items.length === 0) return;
  if (pageCount > 1 && page > 0) {
    const back = button('link-arrow', '◄', 'Previous');
    back.addEventListener('click', () => actions.moveLinksPage(-1));
    section.append(back);
  }
  for (const link of items.slice(page * LINKS_PER_PAGE, (page + 1) * LINKS_PER_PAGE)) section.append(linkTile(link));
  if (page < pageCount - 1) {
    const forward = button('link-arrow', '►', 'More');
    forward.addEventListener('click', () => actions.moveLinksPage(1));
    section.append(forward);
  }
}

// The Call button of the caller's number says how its last request went; the reason of a failure is
// its title and spoken name.
function drawCallButton() {
  const node = $('callBackBtn');
  const { status, error } = state.dial;
  setShown(node, isPresent(call.remoteNumber));
  node.disabled = status === 'calling';
  node.textContent = status === 'calling' ? 'Calling…' : status === 'failed' ? 'Call failed' : 'Call';
  node.title = status === 'failed' ? error : 'Call this number from your phone';
  if (status === 'failed') node.setAttribute('aria-label', 'Call failed: ' + error);
  else node.removeAttribute('aria-label');
}

// The caller zone and the card. Without call data (the idle standby) the markup stays as it is.
export function renderCard() {
  if (!call.active) return;
  $('callerNumber').textContent = formatPhoneNumber(call.remoteNumber);
  drawCallButton();
  if (!drawnFor($('callerName'), String(call.cardRevision))) drawCard();
  drawFields();
  drawLinks();
}
