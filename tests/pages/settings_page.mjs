// The built-in settings screen's page tests share these: the stubbed answers of a signed-in
// computer, a page whose time moves only when a test moves it, commands held until a test releases
// them, a recording audio context, and readers of the form.
import assert from 'node:assert/strict';

import { SETTINGS, openPage, useBrowser } from './harness.mjs';

export const fontHost = { allowedOutside: [SETTINGS.font_css_host] };

// A device list as the telephony platform answers it.
export const REGISTRATIONS_XML = `<?xml version="1.0" encoding="UTF-8"?>
<Registrations xmlns="http://schema.broadsoft.com/xsi">
  <registrations>
    <registration><endpointType>Primary</endpointType><uri>sip:alice@192.0.2.10:5060</uri><expiration>3600</expiration><linePort>alice_1@example.com</linePort><userAgent>Yealink SIP-T54W 96.86.0.70</userAgent></registration>
    <registration><endpointType>Primary</endpointType><uri>sip:alice@198.51.100.7:5061</uri><expiration>600</expiration><linePort>alice_webex@example.com</linePort><userAgent>Cisco Webex-Calling/43.10 (Windows)</userAgent></registration>
    <registration><endpointType>Shared Call Appearance</endpointType><uri>sip:alice@192.0.2.11</uri><expiration>3600</expiration><userAgent>Poly VVX 450</userAgent></registration>
  </registrations>
</Registrations>`;

export const MONITORS = [
  { height: 1080.0, index: 0, name: 'Display 1 (1920x1080)', scale: 1.0, width: 1920.0, x: 0, y: 0 },
  { height: 864.0, index: 1, name: 'Display 2 (1536x864)', scale: 1.25, width: 1536.0, x: -1920, y: 0 },
];

export const STORED = {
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

export function answersFor({ stored = STORED, monitors = MONITORS, xml = REGISTRATIONS_XML, extra = {} } = {}) {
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
        gain: {
          events: [],
          setValueAtTime(value, at) {
            this.events.push([value, at]);
          },
        },
        connect() {},
      };
    }
    close() {
      this.state = 'closed';
      return Promise.resolve();
    }
  };
}

// For a test file: a browser and server of its own, and `open(answers, {held})` that loads the page.
export function settingsSuite() {
  const shared = useBrowser();
  const open = (answers = answersFor(), { held = [] } = {}) => openSettings(shared, answers, held);
  return { open };
}

async function openSettings(shared, answers, held) {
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
export async function until(page, fn, arg) {
  for (let i = 0; i < 400; i += 1) {
    if (await page.evaluate(fn, arg)) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`condition never held: ${fn}`);
}

export const invoked = async (opened, command) =>
  (await opened.calls()).filter((c) => c.method === 'invoke' && c.args[0] === command).map((c) => c.args[1]);

// The page has asked for everything it loads and drawn the answers.
export async function loaded(opened) {
  const { page } = opened;
  await until(page, () => window.__quendalStub.calls.some((c) => c.args[0] === 'get_settings'));
  for (let i = 0; i < 5; i += 1) await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
  await page.clock.runFor(0);
}

export const controls = (page) =>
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

export async function saveAndRead(opened) {
  const { page } = opened;
  await page.click('#saveBtn');
  await until(page, () => window.__quendalStub.calls.some((c) => c.args[0] === 'save_settings'));
  const [args] = await invoked(opened, 'save_settings');
  assert.deepEqual(Object.keys(args), ['settings']);
  return JSON.parse(args.settings);
}

export const MARKUP_SAVE = {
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

// STORED as Save writes it back.
export const STORED_SAVED = {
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
