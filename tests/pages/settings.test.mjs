// The built-in settings screen against the stubbed bridge: loading, saving, the device and monitor
// lists, the support actions, the header and the ringtone preview.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAccessibilityProblems } from './accessibility.mjs';
import { NO_PROBLEMS, SETTINGS, openPage, problemsOf, useBrowser } from './harness.mjs';

const shared = useBrowser();
const fontHost = { allowedOutside: [SETTINGS.font_css_host] };

// A device list as the telephony platform answers it.
const REGISTRATIONS_XML = `<?xml version="1.0" encoding="UTF-8"?>
<Registrations xmlns="http://schema.broadsoft.com/xsi">
  <registrations>
    <registration><endpointType>Primary</endpointType><uri>sip:alice@192.0.2.10:5060</uri><expiration>3600</expiration><linePort>alice_1@example.com</linePort><userAgent>Yealink SIP-T54W 96.86.0.70</userAgent></registration>
    <registration><endpointType>Primary</endpointType><uri>sip:alice@198.51.100.7:5061</uri><expiration>600</expiration><linePort>alice_webex@example.com</linePort><userAgent>Cisco Webex-Calling/43.10 (Windows)</userAgent></registration>
    <registration><endpointType>Shared Call Appearance</endpointType><uri>sip:alice@192.0.2.11</uri><expiration>3600</expiration><userAgent>Poly VVX 450</userAgent></registration>
  </registrations>
</Registrations>`;

const MONITORS = [
  { height: 1080.0, index: 0, name: 'Display 1 (1920x1080)', scale: 1.0, width: 1920.0, x: 0, y: 0 },
  { height: 864.0, index: 1, name: 'Display 2 (1536x864)', scale: 1.25, width: 1536.0, x: -1920, y: 0 },
];

const STORED = {
  default_device: 'alice_webex@example.com',
  display_monitor: 1,
  extension: '201',
  link_open_mode: 'window',
  popup_position: 'top-left',
  remote_logs: false,
  ringtone_enabled: false,
  ringtone_type: 'chime',
  ringtone_volume: 35,
  show_internal: true,
  show_outgoing: false,
  user_id: 'alice@example.com',
  wrap_up_seconds: 30,
};

function answersFor({ stored = STORED, monitors = MONITORS, xml = REGISTRATIONS_XML, extra = {} } = {}) {
  return {
    'app.getVersion': { value: '9.8.7' },
    'invoke:get_settings': { value: JSON.stringify(stored) },
    'invoke:get_monitors': { value: JSON.stringify(monitors) },
    'invoke:xsi_get_devices': { value: { status: 200, xml } },
    ...extra,
  };
}

// Runs in the page after the stub: commands named in `held` answer only when the test releases them
// (`window.__release[command]()`); a recording audio context stands in for the speakers.
function installExtras({ held }) {
  const stub = window.quendal;
  const invoke = stub.invoke;
  window.__release = {};
  stub.invoke = (command, args) => {
    const answer = invoke(command, args);
    if (!held.includes(command)) return answer;
    return new Promise((resolve, reject) => {
      window.__release[command] = () => answer.then(resolve, reject);
    });
  };
  const contexts = [];
  window.__audio = contexts;
  window.AudioContext = class {
    constructor() {
      this.state = 'running';
      this.currentTime = 5;
      this.destination = {};
      this.oscillators = [];
      contexts.push(this);
    }
    createOscillator() {
      const oscillator = {
        type: 'sine',
        frequency: { value: 0 },
        connect(node) {
          this.gain = node.gain.events;
        },
        start(at) {
          this.startAt = at;
        },
        stop(at) {
          this.stopAt = at;
        },
      };
      this.oscillators.push(oscillator);
      return oscillator;
    }
    createGain() {
      return {
        gain: { events: [], setValueAtTime(value, at) { this.events.push([value, at]); } },
        connect() {},
      };
    }
    close() {
      this.state = 'closed';
      return Promise.resolve();
    }
  };
}

async function openSettings(answers = answersFor(), { held = [] } = {}) {
  const opened = await openPage(shared.browser, shared.servers[0], '/settings.html', {
    stub: { answers, label: 'settings' },
    viewport: { width: 350, height: 440 },
    beforeGoto: async (page) => {
      // The page's time moves only when a test moves it.
      await page.clock.install({ time: 0 });
      await page.clock.pauseAt(1000);
      await page.addInitScript(installExtras, { held });
    },
  });
  return opened;
}

// Waits (in real time, the page's clock being fake) until `fn` holds in the page.
async function until(page, fn, arg) {
  for (let i = 0; i < 400; i += 1) {
    if (await page.evaluate(fn, arg)) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`condition never held: ${fn}`);
}

const invoked = async (opened, command) =>
  (await opened.calls()).filter((c) => c.method === 'invoke' && c.args[0] === command).map((c) => c.args[1]);

// The page has asked for everything it loads and drawn the answers.
async function loaded(opened) {
  const { page } = opened;
  await until(page, () => window.__quendalStub.calls.some((c) => c.args[0] === 'get_settings'));
  for (let i = 0; i < 5; i += 1) await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
  await page.clock.runFor(0);
}

const controls = (page) =>
  page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const options = (id) => Array.from($(id).options).map((o) => [o.value, o.textContent]);
    return {
      ringtoneEnabled: $('ringtoneEnabled').checked,
      ringtoneType: $('ringtoneType').value,
      ringtoneVolume: $('ringtoneVolume').value,
      volumeDisplay: $('volumeDisplay').textContent,
      showOutgoing: $('showOutgoing').checked,
      showInternal: $('showInternal').checked,
      popupPosition: $('popupPosition').value,
      displayMonitor: $('displayMonitor').value,
      displayOptions: options('displayMonitor'),
      wrapUpMode: $('wrapUpMode').value,
      defaultDevice: $('defaultDevice').value,
      deviceOptions: options('defaultDevice'),
      linkOpenMode: $('linkOpenMode').value,
      remoteLogs: $('remoteLogs').checked,
      userInfo: $('userInfo').textContent,
    };
  });

async function saveAndRead(opened) {
  const { page } = opened;
  await page.click('#saveBtn');
  await until(page, () => window.__quendalStub.calls.some((c) => c.args[0] === 'save_settings'));
  const [args] = await invoked(opened, 'save_settings');
  assert.deepEqual(Object.keys(args), ['settings']);
  return JSON.parse(args.settings);
}

const MARKUP_SAVE = {
  default_device: '',
  ringtone_enabled: true,
  ringtone_type: 'classic',
  ringtone_volume: 70,
  show_outgoing: true,
  show_internal: false,
  popup_position: 'bottom-right',
  remote_logs: true,
  wrap_up_seconds: 0,
  link_open_mode: 'tab',
  display_monitor: null,
};

test('the page shows the stored settings, the monitors, the devices and the version', async () => {
  const opened = await openSettings();
  try {
    const { page } = opened;
    await loaded(opened);
    await until(page, () => document.getElementById('defaultDevice').options.length > 1);
    await until(page, () => document.getElementById('versionInfo').textContent !== '');
    assert.equal(await page.title(), 'Quendal');
    assert.deepEqual(await controls(page), {
      ringtoneEnabled: false,
      ringtoneType: 'chime',
      ringtoneVolume: '35',
      volumeDisplay: '35%',
      showOutgoing: false,
      showInternal: true,
      popupPosition: 'top-left',
      displayMonitor: '1',
      displayOptions: [
        ['0', 'Display 1 (1920x1080)'],
        ['1', 'Display 2 (1536x864)'],
      ],
      wrapUpMode: '30',
      defaultDevice: 'alice_webex@example.com',
      deviceOptions: [
        ['', 'Automatic'],
        ['alice_1@example.com', 'Phone'],
        ['alice_webex@example.com', 'Webex'],
      ],
      linkOpenMode: 'window',
      remoteLogs: false,
      userInfo: 'Extension 201',
    });
    assert.equal(await page.textContent('#versionInfo'), 'v9.8.7');
    assert.equal(await page.textContent('.ph-title'), 'Quendal · Settings');
    assert.match(await page.textContent('.offline'), /^The settings page could not be reached, so this is the app's own screen/);
    assert.deepEqual(await page.$$eval('.section-title', (titles) => titles.map((t) => t.textContent)), [
      'This computer',
      'Support',
    ]);
    // The header moves the window: the bridge starts a drag from a press on these.
    assert.deepEqual(
      await page.$$eval('[data-drag-region]', (nodes) => nodes.map((n) => n.className)),
      ['ph', 'ph-title', 'ph-who'],
    );
    assert.equal(await page.isVisible('#savedMsg'), false);
    assert.deepEqual(await invoked(opened, 'get_monitors'), [{}]);
    assert.deepEqual(await invoked(opened, 'xsi_get_devices'), [{}]);
    // The page listens to nothing and does not report itself as the portal page does.
    assert.equal((await opened.calls()).filter((c) => c.method === 'listen').length, 0);
    assert.deepEqual(await invoked(opened, 'settings_page_ready'), []);
    assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    // The muted and green texts keep the colours the design gives them. The checker waits on the
    // page's timers, so the page's time runs again.
    await page.clock.resume();
    assert.deepEqual(
      await seriousAccessibilityProblems(page, { fixedColours: ['.row-desc', '.section-title', '.ph-sub', '.ph-who', '.ph-who *', '.feedback', '.saved'] }),
      [],
    );
  } finally {
    await opened.close();
  }
});

// STORED as Save writes it back.
const STORED_SAVED = {
  default_device: 'alice_webex@example.com',
  ringtone_enabled: false,
  ringtone_type: 'chime',
  ringtone_volume: 35,
  show_outgoing: false,
  show_internal: true,
  popup_position: 'top-left',
  remote_logs: false,
  wrap_up_seconds: 30,
  link_open_mode: 'window',
  display_monitor: 1,
};

// What Save writes after the page loaded `stored` (and the other answers of `answers`).
const ROUND_TRIPS = [
  {
    name: 'every key as stored; user_id and extension are not written back',
    answers: answersFor(),
    saved: STORED_SAVED,
  },
  {
    name: 'a null monitor selects the first one, volume 0 stays 0, wrap-up -1 keeps the popup',
    answers: answersFor({ stored: { display_monitor: null, ringtone_volume: 0, wrap_up_seconds: -1 } }),
    shown: { ringtoneVolume: '0', volumeDisplay: '0%', wrapUpMode: '-1', displayMonitor: '0' },
    saved: { ...MARKUP_SAVE, show_internal: true, ringtone_volume: 0, wrap_up_seconds: -1, display_monitor: 0 },
  },
  {
    name: 'absent keys take their defaults, internal calls on',
    answers: answersFor({ stored: {} }),
    shown: { ringtoneVolume: '70', volumeDisplay: '70%', wrapUpMode: '0', popupPosition: 'bottom-right', userInfo: '' },
    saved: { ...MARKUP_SAVE, show_internal: true, display_monitor: 0 },
  },
  {
    name: 'a wrap-up time without an option is written as null',
    answers: answersFor({ stored: { wrap_up_seconds: 15 } }),
    shown: { wrapUpMode: '' },
    saved: { ...MARKUP_SAVE, show_internal: true, wrap_up_seconds: null, display_monitor: 0 },
  },
  {
    name: 'a stored monitor that is not in the list is written as null',
    answers: answersFor({ stored: { display_monitor: 5 } }),
    shown: { displayMonitor: '' },
    saved: { ...MARKUP_SAVE, show_internal: true, display_monitor: null },
  },
  {
    name: 'settings that cannot be read leave the markup, unloaded lists included',
    answers: answersFor({ extra: { 'invoke:get_settings': { error: 'boom' } } }),
    saved: MARKUP_SAVE,
    unasked: ['get_monitors', 'xsi_get_devices'],
  },
  {
    name: 'settings that are not JSON leave the markup',
    answers: answersFor({ extra: { 'invoke:get_settings': { value: '{"ringtone_volume": ' } } }),
    saved: MARKUP_SAVE,
    unasked: ['get_monitors', 'xsi_get_devices'],
  },
  {
    name: 'a failed monitor list keeps "Primary", written as null',
    answers: answersFor({ stored: { display_monitor: 1 }, extra: { 'invoke:get_monitors': { error: 'no screens' } } }),
    shown: { displayOptions: [['primary', 'Primary']] },
    saved: { ...MARKUP_SAVE, show_internal: true, display_monitor: null },
  },
  {
    name: 'signed out, the device list holds only "Automatic" and a stored device is saved as ""',
    answers: answersFor({
      stored: { default_device: 'alice_1@example.com' },
      extra: { 'invoke:xsi_get_devices': { error: 'No active session' } },
    }),
    shown: { deviceOptions: [['', 'Automatic']] },
    saved: { ...MARKUP_SAVE, show_internal: true, display_monitor: 0 },
  },
  {
    name: 'an empty monitor list leaves no selection',
    answers: answersFor({ monitors: [] }),
    shown: { displayOptions: [] },
    saved: { ...STORED_SAVED, display_monitor: null },
  },
];

for (const trip of ROUND_TRIPS) {
  test(`save: ${trip.name}`, async () => {
    const opened = await openSettings(trip.answers);
    try {
      const { page } = opened;
      await loaded(opened);
      if (trip.shown) {
        const shown = await controls(page);
        for (const [key, value] of Object.entries(trip.shown)) assert.deepEqual(shown[key], value, key);
      }
      const saved = await saveAndRead(opened);
      assert.deepEqual(saved, trip.saved);
      // Exactly the eleven keys, in the order the page builds them.
      assert.deepEqual(Object.keys(saved), Object.keys(MARKUP_SAVE));
      for (const command of trip.unasked || []) assert.deepEqual(await invoked(opened, command), [], command);
      await until(page, () => !document.getElementById('savedMsg').classList.contains('hidden'));
      await page.clock.runFor(1999);
      assert.equal(await page.isVisible('#savedMsg'), true);
      await page.clock.runFor(1);
      assert.equal(await page.isVisible('#savedMsg'), false);
      assert.equal(await page.textContent('#saveBtn'), 'Save');
      assert.deepEqual(opened.problems.pageErrors, []);
    } finally {
      await opened.close();
    }
  });
}

test('edited controls are what Save writes', async () => {
  const opened = await openSettings(answersFor({ stored: {} }));
  try {
    const { page } = opened;
    await loaded(opened);
    await until(page, () => document.getElementById('defaultDevice').options.length === 3);
    await page.click('#ringtoneEnabled');
    await page.selectOption('#ringtoneType', 'urgent');
    await page.fill('#ringtoneVolume', '12');
    assert.equal(await page.textContent('#volumeDisplay'), '12%');
    await page.click('#showInternal');
    await page.selectOption('#popupPosition', 'remember');
    await page.selectOption('#displayMonitor', '1');
    await page.selectOption('#wrapUpMode', '10');
    await page.selectOption('#defaultDevice', 'alice_1@example.com');
    await page.selectOption('#linkOpenMode', 'window');
    await page.click('#remoteLogs');
    await page.click('#showOutgoing');
    assert.deepEqual(await saveAndRead(opened), {
      default_device: 'alice_1@example.com',
      ringtone_enabled: false,
      ringtone_type: 'urgent',
      ringtone_volume: 12,
      show_outgoing: false,
      show_internal: false,
      popup_position: 'remember',
      remote_logs: false,
      wrap_up_seconds: 10,
      link_open_mode: 'window',
      display_monitor: 1,
    });
  } finally {
    await opened.close();
  }
});

test('a failed save shows the host\'s text for 3 s and frees the button', async () => {
  const opened = await openSettings(answersFor({ extra: { 'invoke:save_settings': { error: 'Invalid JSON: x' } } }));
  try {
    const { page } = opened;
    await loaded(opened);
    await page.click('#saveBtn');
    await until(page, () => document.getElementById('actionFeedback').textContent !== '');
    assert.equal(await page.textContent('#actionFeedback'), 'Save failed: Invalid JSON: x');
    assert.equal(await page.isVisible('#savedMsg'), false);
    assert.equal(await page.isEnabled('#saveBtn'), true);
    await page.clock.runFor(3000);
    assert.equal(await page.textContent('#actionFeedback'), '');
  } finally {
    await opened.close();
  }
});

// Device lists: what "Answer with" offers after the page parsed the answer.
const registration = (inner) => `<registration>${inner}</registration>`;
const listOf = (...registrations) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<Registrations xmlns="http://schema.broadsoft.com/xsi"><registrations>${registrations.join('')}</registrations></Registrations>`;
const DEVICE_LISTS = [
  {
    name: 'names come from the user agent first, then the endpoint type, else "Device"',
    answer: {
      status: 200,
      xml: listOf(
        registration('<endpointType>Primary</endpointType><linePort>a@x</linePort><userAgent>Microsoft Teams/1.5</userAgent>'),
        registration('<endpointType>Primary</endpointType><linePort>b@x</linePort><userAgent>SPARK-UC/2.0</userAgent>'),
        registration('<endpointType>Primary</endpointType><linePort>c@x</linePort><userAgent>POLYCOM VVX</userAgent>'),
        registration('<endpointType>Primary</endpointType><linePort>d@x</linePort><userAgent>snom D785</userAgent>'),
        registration('<endpointType>Shared Call Appearance</endpointType><linePort>e@x</linePort><userAgent>Grandstream GXP</userAgent>'),
        registration('<endpointType></endpointType><linePort>f@x</linePort><userAgent>Grandstream GXP</userAgent>'),
        registration('<linePort>g@x</linePort>'),
        registration('<endpointType>Primary</endpointType><userAgent>Cisco</userAgent>'),
        registration('<endpointType>Primary</endpointType><linePort></linePort>'),
        registration('<endpointType>Primary</endpointType><linePort>h@x</linePort><userAgent>Cisco-CP8865/14.2</userAgent>'),
      ),
    },
    options: [
      ['', 'Automatic'],
      ['a@x', 'Webex'],
      ['b@x', 'Webex'],
      ['c@x', 'Phone'],
      ['d@x', 'Phone'],
      ['e@x', 'Shared Call Appearance'],
      ['f@x', 'Device'],
      ['g@x', 'Device'],
      ['h@x', 'Phone'],
    ],
  },
  {
    name: 'markup in a device name is shown as text',
    answer: {
      status: 200,
      xml: listOf(
        registration('<endpointType>&lt;img src=x onerror="window.__owned=1"&gt;</endpointType><linePort>&lt;b&gt;@x</linePort>'),
        registration('<endpointType><![CDATA[<script>window.__owned=2</script>]]></endpointType><linePort>z@x</linePort>'),
      ),
    },
    options: [
      ['', 'Automatic'],
      ['<b>@x', '<img src=x onerror="window.__owned=1">'],
      ['z@x', '<script>window.__owned=2</script>'],
    ],
  },
  {
    name: 'a namespace prefix does not hide the registrations',
    answer: {
      status: 200,
      xml: '<x:Registrations xmlns:x="http://schema.broadsoft.com/xsi"><x:registrations><x:registration><x:endpointType>Primary</x:endpointType><x:linePort>p@x</x:linePort></x:registration></x:registrations></x:Registrations>',
    },
    options: [
      ['', 'Automatic'],
      ['p@x', 'Primary'],
    ],
  },
  { name: 'an error status', answer: { status: 401, xml: REGISTRATIONS_XML }, options: [['', 'Automatic']] },
  { name: 'an empty body', answer: { status: 200, xml: '' }, options: [['', 'Automatic']] },
  { name: 'no answer at all', answer: null, options: [['', 'Automatic']] },
  { name: 'a status given as text', answer: { status: '200', xml: REGISTRATIONS_XML }, options: [['', 'Automatic']] },
  {
    // The browser's parser keeps what it read before the error; a broken document offers nothing.
    name: 'a document cut off halfway',
    answer: { status: 200, xml: REGISTRATIONS_XML.slice(0, REGISTRATIONS_XML.indexOf('<registration>', 200)) },
    options: [['', 'Automatic']],
    broken: true,
  },
  {
    name: 'HTML instead of XML',
    answer: { status: 200, xml: '<html><body><p>Blocked</p></body></html' },
    options: [['', 'Automatic']],
    broken: true,
  },
  {
    name: 'an entity that would expand without end',
    answer: {
      status: 200,
      xml:
        '<?xml version="1.0"?><!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">' +
        '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">' +
        '<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">' +
        '<!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;"><!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">]>' +
        '<r><registration><endpointType>&h;</endpointType><linePort>q@x</linePort></registration></r>',
    },
    maybe: true,
    broken: true,
  },
];

for (const list of DEVICE_LISTS) {
  test(`devices: ${list.name}`, async () => {
    const opened = await openSettings(answersFor({ extra: { 'invoke:xsi_get_devices': { value: list.answer } } }));
    try {
      const { page } = opened;
      await loaded(opened);
      await until(page, () => window.__quendalStub.calls.some((c) => c.args[0] === 'xsi_get_devices'));
      await loaded(opened);
      const { deviceOptions } = await controls(page);
      if (list.maybe) {
        // The parser may refuse the document or expand it within its limits; the page stays up.
        assert.ok(deviceOptions.length >= 1 && deviceOptions[0][1] === 'Automatic');
      } else {
        assert.deepEqual(deviceOptions, list.options);
      }
      assert.equal(await page.evaluate(() => window.__owned), undefined);
      assert.equal(await page.$$eval('#defaultDevice img, #defaultDevice script, #defaultDevice b', (n) => n.length), 0);
      assert.deepEqual(opened.problems.pageErrors, []);
      // The parser's own error document carries style attributes, which the policy refuses; it is
      // never shown.
      const { violations } = await problemsOf(opened, fontHost);
      const unexpected = violations.filter((v) => !(list.broken && v.directive === 'style-src-attr'));
      assert.deepEqual(unexpected, []);
    } finally {
      await opened.close();
    }
  });
}

// The support rows: button, command, busy text, feedback on success.
const SUPPORT = [
  ['healthCheckBtn', 'open_diagnostics_window', 'Open', 'Opening…', ''],
  ['sendLogsBtn', 'send_logs_now', 'Send', 'Sending…', 'Logs sent!'],
  ['copyDiagBtn', 'copy_diagnostics', 'Copy', 'Copying…', 'Copied to clipboard!'],
  ['checkUpdateBtn', 'check_update_now', 'Check', 'Checking…', 'Check complete'],
  ['clearCacheBtn', 'clear_cache_and_restart', 'Restart', 'Clearing…', ''],
];

for (const [id, command, text, busyText, success] of SUPPORT) {
  test(`support: ${text} runs ${command} once while busy, then shows "${success}"`, async () => {
    const opened = await openSettings(answersFor(), { held: [command] });
    try {
      const { page } = opened;
      await loaded(opened);
      assert.equal(await page.textContent('#' + id), text);
      // A double click: the second press meets a busy button.
      await page.click('#' + id, { clickCount: 2 });
      await until(page, (c) => typeof window.__release[c] === 'function', command);
      assert.equal(await page.textContent('#' + id), busyText);
      assert.equal(await page.isDisabled('#' + id), true);
      const whileBusy = command === 'check_update_now' ? 'Checking for updates…' : '';
      assert.equal(await page.textContent('#actionFeedback'), whileBusy);
      assert.deepEqual(await invoked(opened, command), [{}]);

      await page.evaluate((c) => window.__release[c](), command);
      await until(page, (i) => !document.getElementById(i).disabled, id);
      assert.equal(await page.textContent('#' + id), text);
      assert.equal(await page.textContent('#actionFeedback'), success);
      assert.deepEqual(await invoked(opened, command), [{}]);
      await page.clock.runFor(3000);
      assert.equal(await page.textContent('#actionFeedback'), '');
      assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    } finally {
      await opened.close();
    }
  });

  test(`support: ${text} shows the host's error behind "Failed: " for 3 s`, async () => {
    const opened = await openSettings(answersFor({ extra: { ['invoke:' + command]: { error: 'Not logged in' } } }));
    try {
      const { page } = opened;
      await loaded(opened);
      await page.click('#' + id);
      await until(page, () => document.getElementById('actionFeedback').textContent.startsWith('Failed'));
      assert.equal(await page.textContent('#actionFeedback'), 'Failed: Not logged in');
      assert.equal(await page.isEnabled('#' + id), true);
      assert.equal(await page.textContent('#' + id), text);
      await page.clock.runFor(2999);
      assert.equal(await page.textContent('#actionFeedback'), 'Failed: Not logged in');
      await page.clock.runFor(1);
      assert.equal(await page.textContent('#actionFeedback'), '');
    } finally {
      await opened.close();
    }
  });
}

test('support: Restart stays busy while the program restarts', async () => {
  const opened = await openSettings(answersFor(), { held: ['clear_cache_and_restart'] });
  try {
    const { page } = opened;
    await loaded(opened);
    await page.click('#clearCacheBtn');
    await until(page, () => typeof window.__release.clear_cache_and_restart === 'function');
    await page.clock.runFor(60_000);
    assert.equal(await page.textContent('#clearCacheBtn'), 'Clearing…');
    assert.equal(await page.isDisabled('#clearCacheBtn'), true);
    assert.deepEqual(await invoked(opened, 'clear_cache_and_restart'), [{}]);
  } finally {
    await opened.close();
  }
});

// Header buttons: what each calls; their failures stay off the page.
for (const [id, method, args] of [
  ['lookupBtn', 'invoke', ['open_panel', { screen: 'lookup' }]],
  ['hdrHealthBtn', 'invoke', ['open_diagnostics_window', {}]],
  ['closeBtn', 'window.close', []],
]) {
  for (const fails of [false, true]) {
    test(`header: ${id} calls ${method === 'invoke' ? args[0] : method}${fails ? ', and a failure is not shown' : ''}`, async () => {
      const key = method === 'invoke' ? 'invoke:' + args[0] : method;
      const opened = await openSettings(answersFor({ extra: fails ? { [key]: { error: 'nope' } } : {} }));
      try {
        const { page } = opened;
        await loaded(opened);
        const before = (await opened.calls()).length;
        await page.click('#' + id);
        await until(page, (n) => window.__quendalStub.calls.length > n, before);
        await loaded(opened);
        const after = (await opened.calls()).slice(before);
        assert.deepEqual(after, [{ method, args }]);
        assert.equal(await page.textContent('#actionFeedback'), '');
        assert.equal(await page.isEnabled('#' + id), true);
        assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
      } finally {
        await opened.close();
      }
    });
  }
}

test('the Settings button marks the current page and calls nothing', async () => {
  const opened = await openSettings();
  try {
    const { page } = opened;
    await loaded(opened);
    const before = (await opened.calls()).length;
    await page.click('#settingsTabBtn');
    await loaded(opened);
    assert.equal((await opened.calls()).length, before);
    assert.equal(await page.getAttribute('#settingsTabBtn', 'aria-current'), 'page');
    assert.equal(await page.getAttribute('#settingsTabBtn', 'title'), 'Settings');
  } finally {
    await opened.close();
  }
});

const audio = (page) =>
  page.evaluate(() =>
    window.__audio.map((c) => ({
      state: c.state,
      oscillators: c.oscillators.map((o) => ({ frequency: o.frequency.value, type: o.type, start: o.startAt, stop: o.stopAt, gain: o.gain })),
    })),
  );

// Two bursts a second apart from context time 5, both tones in each.
function bursts([low, high], gain) {
  const out = [];
  for (const start of [5, 6]) {
    for (const frequency of [low, high]) {
      out.push({ frequency, type: 'sine', start, stop: start + 0.8 + 0.01, gain: [[gain, start], [0, start + 0.8]] });
    }
  }
  return out;
}

for (const [tone, tones] of [
  ['classic', [440, 480]],
  ['soft', [350, 400]],
  ['urgent', [520, 580]],
  ['chime', [523, 659]],
]) {
  test(`preview: ${tone} plays ${tones.join(' and ')} Hz at the slider's volume and stops after 2.5 s`, async () => {
    const opened = await openSettings(answersFor({ stored: { ringtone_type: tone, ringtone_volume: 50 } }));
    try {
      const { page } = opened;
      await loaded(opened);
      await page.click('#playRingtoneBtn');
      const [context] = await audio(page);
      assert.equal(context.state, 'running');
      assert.equal(context.oscillators.length, 4);
      context.oscillators.forEach((o, i) => {
        const want = bursts(tones, 0.04)[i];
        assert.equal(o.frequency, want.frequency);
        assert.equal(o.start, want.start);
        assert.ok(Math.abs(o.stop - want.stop) < 1e-9);
        assert.ok(Math.abs(o.gain[0][0] - 0.04) < 1e-9);
        assert.deepEqual([o.gain[0][1], o.gain[1]], [want.gain[0][1], want.gain[1]]);
      });
      await page.clock.runFor(2499);
      assert.equal((await audio(page))[0].state, 'running');
      await page.clock.runFor(1);
      assert.equal((await audio(page))[0].state, 'closed');
      assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    } finally {
      await opened.close();
    }
  });
}

test('preview: a second Play stops the first at once; the volume text follows the slider', async () => {
  const opened = await openSettings(answersFor({ stored: {} }));
  try {
    const { page } = opened;
    await loaded(opened);
    await page.fill('#ringtoneVolume', '0');
    assert.equal(await page.textContent('#volumeDisplay'), '0%');
    await page.click('#playRingtoneBtn');
    await page.clock.runFor(1000);
    await page.click('#playRingtoneBtn');
    const [first, second] = await audio(page);
    assert.equal(first.state, 'closed');
    assert.equal(second.state, 'running');
    assert.deepEqual(
      second.oscillators.map((o) => o.gain[0][0]),
      [0, 0, 0, 0],
    );
    // The first preview's timer may end the second one early.
    await page.clock.runFor(1500);
    assert.equal((await audio(page))[1].state, 'closed');
    assert.equal(await page.isEnabled('#playRingtoneBtn'), true);
  } finally {
    await opened.close();
  }
});
