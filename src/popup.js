// The popup page: shows one call (caller, CRM contact card, timer), drives the call through the host's
// call-control commands, follows the host's call-state events and rings while the call rings.
// A standby popup loads this page without call data and waits for a call's record (popup_delivery.js).
//
// The page keeps its state in one store (popup_store.js), changed by named transitions; the store
// calls `render` (popup_render.js), which draws each region from it. This module wires the two: it
// subscribes the render, declares the actions the views may take, and starts the page.
import { $, metaContent } from './shared/dom.js';
import { listen, openInSystem } from './shared/host.js';
import { dlog, dlogPerf } from './popup_log.js';
import {
  callLoaded,
  contactMoved,
  contactShown,
  controlsStarted,
  declareActions,
  fieldPageMoved,
  linksPageMoved,
  state,
  stopperAdded,
  subscribe as subscribeToStore,
} from './popup_store.js';
import { render } from './popup_render.js';
import { parseStartTime } from './popup_format.js';
import { onIntegrationUpdate, openLink, recoverIntegration } from './popup_card.js';
import { onCallStateUpdate, startupStateSync } from './popup_call_state.js';
import { bindControls, cleanupAll, startTimer } from './popup_controls.js';
import { bindWindow } from './popup_window.js';
import { bindPanels, onHandoffUpdate } from './popup_panels.js';
import {
  assignNumberToExisting,
  bindContactForm,
  onContactSearchInput,
  openContactForm,
} from './popup_contact_form.js';
import { loadAllSettings } from './popup_ring.js';
import { awaitCallInPlace } from './popup_delivery.js';
import { bindKeyboard } from './popup_keyboard.js';
import { callNumber } from './popup_dial.js';

const ALIVE_INTERVAL_MS = 10000;

const call = state.call;

subscribeToStore(render);
declareActions({
  openLink,
  moveFieldPage: fieldPageMoved,
  moveLinksPage: linksPageMoved,
  openContactForm,
  contactSearchTyped: onContactSearchInput,
  assignNumberToExisting,
  callNumber,
});

window.addEventListener('error', (event) => {
  const stack = (event.error && event.error.stack) || 'n/a';
  dlog(`JS_ERROR: ${event.message} @ ${event.filename}:${event.lineno}:${event.colno} stack=${stack}`);
});

window.addEventListener('unhandledrejection', (event) => {
  const reason = event.reason;
  const message = reason && reason.message ? reason.message : reason;
  const stack = (reason && reason.stack) || 'n/a';
  dlog(`JS_UNHANDLED_REJECTION: ${message} stack=${stack}`);
});

window.addEventListener('pagehide', () => cleanupAll());

// A subscription whose stopper cleanupAll runs; a refused subscription is only written to the console.
function subscribe(event, handler) {
  const subscription = listen(event, handler);
  subscription.catch((error) => console.error(`popup: no "${event}" events`, error));
  stopperAdded(subscription);
}

function getCallData() {
  const raw = new URLSearchParams(window.location.search).get('data');
  if (raw == null) return null;
  try {
    const data = JSON.parse(raw);
    return data && typeof data === 'object' && !Array.isArray(data) ? data : null;
  } catch (error) {
    console.error('popup: call data does not parse', error);
    return null;
  }
}

function logClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  const tag = target ? target.tagName : '?';
  const id = target ? target.id : '';
  const classes = target ? (target.getAttribute('class') || '').slice(0, 40) : '';
  let button = null;
  for (let node = target, step = 0; node && step <= 5; node = node.parentElement, step++) {
    if (node.tagName === 'BUTTON') {
      button = node;
      break;
    }
  }
  const ancestor = button ? button.id || '?' : '(none)';
  dlog(
    `WIN_CLICK: target=<${tag}#${id}.${classes}> btnAncestor=${ancestor} ` +
      `x=${event.clientX} y=${event.clientY} hasFocus=${document.hasFocus()}`,
  );
}

// Starts the page on the call its address carries; false when it carries none.
function init() {
  loadAllSettings();
  const data = getCallData();
  if (!data) {
    dlog('INIT: no call data in URL params');
    return false;
  }
  document.addEventListener('click', logClick, true);
  const alive = setInterval(() => {
    dlog(`POPUP_ALIVE: call=${call.id == null ? '?' : call.id} hasFocus=${document.hasFocus()}`);
  }, ALIVE_INTERVAL_MS);
  stopperAdded(() => clearInterval(alive));

  const startTime = data.start_time != null && data.start_time !== '' ? parseStartTime(data.start_time) : null;
  callLoaded(data, startTime);
  const segment = Array.isArray(data.segments) && data.segments[0] ? data.segments[0] : {};
  dlog(
    `INIT: call=${call.id} dir=${call.direction} remote=${call.remoteNumber} name=${call.remoteName} ` +
      `contacts=${call.contacts.length} defaults=${call.defaultLinks.length}`,
  );
  if (call.id != null && call.contacts.length === 0) recoverIntegration();
  dlogPerf('perf.popup_shown', {
    direction: call.direction,
    remote: call.remoteNumber,
    integration_hit: call.contacts.length > 0 ? 'true' : 'false',
  });

  controlsStarted(segment.status || 'in_progress');
  startTimer();
  contactShown();

  bindPanels();
  $('prevContact').addEventListener('click', () => contactMoved(-1));
  $('nextContact').addEventListener('click', () => contactMoved(1));
  bindWindow();
  bindControls();
  bindContactForm();
  bindKeyboard();
  $('callBackBtn').addEventListener('click', () => callNumber(call.remoteNumber, 'caller'));
  $('brandingLink').addEventListener('click', (event) => {
    event.preventDefault();
    const site = metaContent('quendal-maker-site');
    if (site) openInSystem(site).catch((error) => console.error('popup: maker site not opened', error));
  });
  return true;
}

// The page's start on a call, whichever road brought the record.
function startCall() {
  const started = init();
  if (started) startupStateSync();
  return started;
}

// Web fonts come from the font host without holding up the page: when it cannot be reached the
// system fonts named after them in the style sheet stay in use.
function loadWebFonts() {
  const address = metaContent('quendal-font-css');
  if (!address || address.includes('{{')) return;
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = address;
  document.head.append(link);
}

// Events are subscribed before anything else, so that the idle standby page has them too and a
// navigated page misses as little as possible; the start-up reads cover what came earlier.
subscribe('call-state-update', onCallStateUpdate);
subscribe('integration-update', onIntegrationUpdate);
subscribe('handoff-update', onHandoffUpdate);
loadWebFonts();
// A standby's subscription is stopped once it has its call, so it is not one of cleanupAll's.
if (!startCall()) awaitCallInPlace(startCall);
