// The built-in settings screen: edits the settings kept on this computer and runs the support
// actions. The screen's state is the store's (settings_store.js), drawn by settings_view.js; the
// controls report each edit to it, and Save writes the store's values all at once. The page listens
// to no events.
import { $ } from './shared/dom.js';
import { withBusy } from './shared/busy.js';
import { appVersion, errorText, invoke, noteFailure, windowCall } from './shared/host.js';
import { createRingtonePlayer } from './shared/ringtone.js';
import {
  FIELDS,
  devicesLoaded,
  edited,
  feedbackShown,
  loaded,
  monitorsLoaded,
  savedShown,
  settingsToSave,
  started,
  state,
  subscribe,
  versionKnown,
} from './settings_store.js';
import { render } from './settings_view.js';
import { phoneRegionOptions } from './settings_regions.js';
import { loadShortcuts, watchShortcuts } from './settings_shortcuts.js';

// ---- Loading ----

async function loadSettings() {
  let s;
  try {
    s = JSON.parse(await invoke('get_settings'));
    if (!s || typeof s !== 'object') throw new Error('settings are not an object');
  } catch (error) {
    noteFailure('settings: could not load the settings:', error);
    return;
  }
  loaded(s);
  loadDevices(s.default_device);
  loadMonitors(s.display_monitor ? s.display_monitor : 0);
}

async function loadMonitors(selected) {
  try {
    const monitors = JSON.parse(await invoke('get_monitors'));
    if (!Array.isArray(monitors)) throw new Error('the monitor list is not a list');
    monitorsLoaded(
      monitors.map((monitor) => ({ value: String(monitor.index), label: String(monitor.name) })),
      selected,
    );
  } catch (error) {
    noteFailure('settings: could not load the monitors:', error);
  }
}

// The name a registration is offered under: its endpoint type, or what its user agent says it is.
function deviceName(endpointType, userAgent) {
  if (/spark|teams|webex/i.test(userAgent)) return 'Webex';
  if (/poly|yealink|cisco|snom/i.test(userAgent)) return 'Phone';
  return endpointType !== '' ? endpointType : 'Device';
}

// The first descendant of `element` with the local name `name`, whatever its namespace prefix.
function firstText(element, name) {
  const found = element.getElementsByTagNameNS('*', name)[0];
  return found ? found.textContent : '';
}

// The device registrations of the XSI answer, in document order, as {linePort, name}; those without
// a line port cannot be rung and are left out.
function parseDevices(xml) {
  const doc = new DOMParser().parseFromString(xml, 'application/xml');
  // The parser keeps what it read before an error; a broken document offers no device at all.
  if (doc.getElementsByTagName('parsererror').length > 0) throw new Error('the device list is not well-formed XML');
  const devices = [];
  for (const registration of doc.getElementsByTagNameNS('*', 'registration')) {
    const linePort = firstText(registration, 'linePort');
    if (linePort === '') continue;
    devices.push({
      linePort,
      name: deviceName(firstText(registration, 'endpointType'), firstText(registration, 'userAgent')),
    });
  }
  return devices;
}

async function loadDevices(stored) {
  try {
    const answer = await invoke('xsi_get_devices');
    if (!answer || answer.status !== 200 || typeof answer.xml !== 'string' || answer.xml === '') return;
    const devices = parseDevices(answer.xml).map((device) => ({ value: device.linePort, label: device.name }));
    devicesLoaded(devices, stored);
  } catch (error) {
    noteFailure('settings: could not load the devices:', error);
  }
}

// ---- Saving and actions ----

function showFeedback(message) {
  feedbackShown(message);
  // Each message starts its own timer; an earlier one may clear a later message early.
  setTimeout(() => feedbackShown(''), 3000);
}

async function save() {
  try {
    await invoke('save_settings', { settings: JSON.stringify(settingsToSave()) });
  } catch (error) {
    showFeedback('Save failed: ' + errorText(error));
    return;
  }
  savedShown(true);
  setTimeout(() => savedShown(false), 2000);
}

// A support action: its command (`run`), then the success text (if any) or "Failed: " and the error.
function supportAction(run, successText) {
  return async () => {
    try {
      await run();
    } catch (error) {
      showFeedback('Failed: ' + errorText(error));
      return;
    }
    if (successText) showFeedback(successText);
  };
}

async function checkForUpdates() {
  showFeedback('Checking for updates…');
  try {
    await invoke('check_update_now');
  } catch (error) {
    showFeedback('Failed: ' + errorText(error));
    return;
  }
  showFeedback('Check complete');
}

// ---- Ringtone preview ----

const preview = createRingtonePlayer();

// One round of the chosen tone at the slider's volume. Each Play starts its own 2.5 s timer, which
// may end a later preview early.
function playPreview() {
  try {
    preview.start({ tone: state.values.ringtone_type, volume: Number(state.values.ringtone_volume) / 100 });
  } catch (error) {
    noteFailure('settings: no audio for the preview:', error);
    return;
  }
  setTimeout(preview.stop, 2500);
}

// ---- Header ----

// A header button's command; a failure goes to the console only.
function headerCommand(name, run) {
  return () => {
    run().catch((error) => console.warn('settings: ' + name + ' failed:', errorText(error)));
  };
}

function closeWindow() {
  windowCall('close').catch((error) => console.warn('settings: the window did not close:', errorText(error)));
}

// ---- Start ----

async function showVersion() {
  try {
    versionKnown(await appVersion());
  } catch (_) {
    // The line stays empty: a version that cannot be read is not guessed.
  }
}

// The screen as the markup draws it, taken into the store once (the phone regions first join the
// markup's list).
function fromMarkup() {
  $('phoneRegion').append(...phoneRegionOptions());
  const values = {};
  const choices = {};
  for (const { key, control, kind } of FIELDS) {
    const node = $(control);
    values[key] = kind === 'switch' ? node.checked : node.value;
    if (node.options) choices[control] = Array.from(node.options, (o) => ({ value: o.value, text: o.text }));
  }
  started(values, choices);
}

// Each control tells the store what the user made it show.
function watchControls() {
  for (const { key, control, kind } of FIELDS) {
    const node = $(control);
    const event = kind === 'level' ? 'input' : 'change';
    node.addEventListener(event, () => edited(key, kind === 'switch' ? node.checked : node.value));
  }
}

subscribe(render);
fromMarkup();
watchControls();
showVersion();
loadSettings();
watchShortcuts();
loadShortcuts();

$('playRingtoneBtn').addEventListener('click', playPreview);
const busy = (id, busyText, action) => $(id).addEventListener('click', withBusy(action, { button: $(id), busyText }));
busy('saveBtn', 'Saving…', save);
busy(
  'healthCheckBtn',
  'Opening…',
  supportAction(() => invoke('open_diagnostics_window')),
);
busy(
  'sendLogsBtn',
  'Sending…',
  supportAction(() => invoke('send_logs_now'), 'Logs sent!'),
);
busy(
  'copyDiagBtn',
  'Copying…',
  supportAction(() => invoke('copy_diagnostics'), 'Copied to clipboard!'),
);
busy('checkUpdateBtn', 'Checking…', checkForUpdates);
busy(
  'clearCacheBtn',
  'Clearing…',
  supportAction(() => invoke('clear_cache_and_restart')),
);
$('lookupBtn').addEventListener(
  'click',
  headerCommand('open_panel', () => invoke('open_panel', { screen: 'lookup' })),
);
$('hdrHealthBtn').addEventListener(
  'click',
  headerCommand('open_diagnostics_window', () => invoke('open_diagnostics_window')),
);
$('closeBtn').addEventListener('click', closeWindow);
