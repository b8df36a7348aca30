// The built-in settings screen: edits the settings kept on this computer and runs the support
// actions. The form's controls hold the only copy of the edited values until Save, which writes
// them all at once; the page stores nothing of its own and listens to no events.
import { $ } from './shared/dom.js';
import { appVersion, errorText, invoke, windowCall } from './shared/host.js';
import { createRingtonePlayer } from './shared/ringtone.js';

// Selects the option whose value is `value`; with none, the select is left without a selection.
function selectValue(select, value) {
  const wanted = String(value);
  const match = Array.from(select.options).find((option) => option.value === wanted);
  select.selectedIndex = match ? match.index : -1;
}

function setVolume(value) {
  $('ringtoneVolume').value = String(value);
  $('volumeDisplay').textContent = $('ringtoneVolume').value + '%';
}

// The regions whose national numbers the program can read, by their two-letter codes.
const PHONE_REGIONS = (
  'AC AD AE AF AG AI AL AM AO AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ ' +
  'BR BS BT BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO ' +
  'DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GT GU ' +
  'GW GY HK HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW ' +
  'KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT ' +
  'MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PR PS PT ' +
  'PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TA ' +
  'TC TD TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG US UY UZ VA VC VE VG VI VN VU WF WS XK ' +
  'YE YT ZA ZM ZW'
).split(' ');

// Fills the region list, named in the page's language, and selects `stored` (none: the computer's).
function loadPhoneRegions(stored) {
  let names = null;
  try {
    names = new Intl.DisplayNames(undefined, { type: 'region' });
  } catch {
    names = null;
  }
  const nameOf = (code) => (names && names.of(code)) || code;
  const options = PHONE_REGIONS.map((code) => ({ code, name: nameOf(code) }))
    .sort((a, b) => a.name.localeCompare(b.name))
    .map(({ code, name }) => new Option(name + ' (' + code + ')', code));
  const select = $('phoneRegion');
  select.replaceChildren(new Option('From this computer', ''), ...options);
  const wanted = typeof stored === 'string' ? stored.toUpperCase() : '';
  selectValue(select, PHONE_REGIONS.includes(wanted) ? wanted : '');
}

// ---- Loading ----

async function loadSettings() {
  let s;
  try {
    s = JSON.parse(await invoke('get_settings'));
    if (!s || typeof s !== 'object') throw new Error('settings are not an object');
  } catch (error) {
    console.warn('settings: could not load the settings:', errorText(error));
    return;
  }
  $('ringtoneEnabled').checked = s.ringtone_enabled !== false;
  if (typeof s.ringtone_type === 'string' && s.ringtone_type !== '') selectValue($('ringtoneType'), s.ringtone_type);
  setVolume(s.ringtone_volume === null || s.ringtone_volume === undefined ? 70 : s.ringtone_volume);
  $('showOutgoing').checked = s.show_outgoing !== false;
  $('showInternal').checked = s.show_internal !== false;
  selectValue($('popupPosition'), s.popup_position ? s.popup_position : 'bottom-right');
  $('remoteLogs').checked = s.remote_logs !== false;
  selectValue(
    $('wrapUpMode'),
    s.wrap_up_seconds === null || s.wrap_up_seconds === undefined ? '0' : String(s.wrap_up_seconds),
  );
  selectValue($('linkOpenMode'), s.link_open_mode ? s.link_open_mode : 'tab');
  loadPhoneRegions(s.phone_region);
  if (s.extension) $('userInfo').textContent = 'Extension ' + s.extension;
  loadDevices(s.default_device);
  loadMonitors(s.display_monitor ? s.display_monitor : 0);
}

async function loadMonitors(selected) {
  try {
    const monitors = JSON.parse(await invoke('get_monitors'));
    if (!Array.isArray(monitors)) throw new Error('the monitor list is not a list');
    const select = $('displayMonitor');
    const options = monitors.map((monitor) => new Option(String(monitor.name), String(monitor.index)));
    select.replaceChildren(...options);
    selectValue(select, selected);
  } catch (error) {
    console.warn('settings: could not load the monitors:', errorText(error));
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
    const select = $('defaultDevice');
    for (const device of parseDevices(answer.xml)) select.add(new Option(device.name, device.linePort));
    if (typeof stored === 'string' && stored !== '') {
      const match = Array.from(select.options).find((option) => option.value === stored);
      if (match) select.selectedIndex = match.index;
    }
  } catch (error) {
    console.warn('settings: could not load the devices:', errorText(error));
  }
}

// ---- Saving and actions ----

function showFeedback(message) {
  $('actionFeedback').textContent = message;
  // Each message starts its own timer; an earlier one may clear a later message early.
  setTimeout(() => {
    $('actionFeedback').textContent = '';
  }, 3000);
}

// The click handler of a button that runs `action` once at a time, showing `busyText` meanwhile.
function withBusy(button, busyText, action) {
  return async () => {
    if (button.disabled) return;
    const text = button.textContent;
    button.disabled = true;
    button.textContent = busyText;
    try {
      await action();
    } finally {
      button.disabled = false;
      button.textContent = text;
    }
  };
}

function collectSettings() {
  const displayMonitor = parseInt($('displayMonitor').value, 10);
  const wrapUp = parseInt($('wrapUpMode').value, 10);
  return {
    default_device: $('defaultDevice').value,
    ringtone_enabled: $('ringtoneEnabled').checked,
    ringtone_type: $('ringtoneType').value,
    ringtone_volume: parseInt($('ringtoneVolume').value, 10),
    show_outgoing: $('showOutgoing').checked,
    show_internal: $('showInternal').checked,
    popup_position: $('popupPosition').value,
    remote_logs: $('remoteLogs').checked,
    // A value that is not a number (no selection, "primary") is written as null.
    wrap_up_seconds: Number.isNaN(wrapUp) ? null : wrapUp,
    link_open_mode: $('linkOpenMode').value,
    display_monitor: Number.isNaN(displayMonitor) ? null : displayMonitor,
    // Written only when chosen: without the key, numbers are read in the computer's region.
    ...($('phoneRegion').value ? { phone_region: $('phoneRegion').value } : {}),
  };
}

async function save() {
  try {
    await invoke('save_settings', { settings: JSON.stringify(collectSettings()) });
  } catch (error) {
    showFeedback('Save failed: ' + errorText(error));
    return;
  }
  $('savedMsg').classList.remove('hidden');
  setTimeout(() => $('savedMsg').classList.add('hidden'), 2000);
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
    preview.start({ tone: $('ringtoneType').value, volume: Number($('ringtoneVolume').value) / 100 });
  } catch (error) {
    console.warn('settings: no audio for the preview:', errorText(error));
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
    const version = await appVersion();
    $('versionInfo').textContent = 'v' + version;
  } catch (_) {
    // The line stays empty: a version that cannot be read is not guessed.
  }
}

showVersion();
loadSettings();

$('ringtoneVolume').addEventListener('input', () => {
  $('volumeDisplay').textContent = $('ringtoneVolume').value + '%';
});
$('playRingtoneBtn').addEventListener('click', playPreview);
const busy = (id, busyText, action) => $(id).addEventListener('click', withBusy($(id), busyText, action));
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
