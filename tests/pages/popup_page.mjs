// Opens the popup page against a scriptable bridge: every invoke, listen, shell and window call is
// recorded and answered per name; answers can be held back and released by the test; events are
// emitted as the host would. The page's clock is Playwright's fake clock, paused, so timers run only
// when a test moves time on. A recording AudioContext stands in for the speakers.
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import assert from 'node:assert/strict';
import { after, before } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { NO_PROBLEMS, SETTINGS, launchBrowser, openPage, problemsOf, startServer } from './harness.mjs';

export const NOW = Date.parse('2026-10-13T11:10:00Z');

const here = dirname(fileURLToPath(import.meta.url));
export const SCREENSHOTS = join(here, '..', '..', 'build', 'screenshots');

// A call as the lifecycle road sends it: no CRM data yet, the lookups follow.
export const LIFECYCLE_CALL = {
  id: 42,
  ext_tracking_id: 'ext-42',
  xsi_call_id: 'callhalf-42',
  direction: 'incoming',
  remote_name: 'Ada Lovelace',
  remote_number: '5551234567',
  start_time: '2026-10-13 11:06:00',
  segments: [{ status: 'ringing', sub_status: null }],
  integration: [],
  default_links: [],
  _source: 'lifecycle',
};

export const CONTACT = {
  id: 'c-7',
  fields: [
    { name: 'Contact', value: 'Grace Hopper' },
    { name: 'Company', value: 'Navy Labs' },
    { name: 'Phone', value: '5551234567', is_phone: true },
    { name: 'Email', value: 'grace@navy.test' },
    { name: 'Owner', value: 'Hidden', show_in_fields: false },
  ],
  links: [
    { name: 'Salesforce', initials: 'SF', url: 'https://crm.test/c/7' },
    { name: 'Mail', url: 'mailto:' },
    { name: 'zendesk', display_name: 'Zendesk ticket', url: 'https://desk.test/t/7' },
  ],
};

// An entry of the service's calls list: it carries its CRM data and an answered segment.
export const CALLS_LIST_CALL = {
  id: '9001',
  ext_tracking_id: 'ext-9001',
  xsi_call_id: null,
  direction: 'incoming',
  remote_name: 'Caller From List',
  remote_number: '+1 (555) 987-6543',
  start_time: Date.parse('2026-10-13T11:09:30Z'),
  segments: [{ status: 'answered', sub_status: 'active' }],
  integration: [CONTACT],
  default_links: [{ name: 'Search', url: 'https://crm.test/search' }],
  _source: 'poll',
};

function installPopupStub(options) {
  const calls = [];
  const listeners = new Map();
  const answers = Object.assign({}, options.answers);
  const held = [];
  const record = (key, args) => {
    calls.push({ key, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
    const answer = answers[key];
    if (answer && answer.hold) return new Promise((resolve, reject) => held.push({ key, resolve, reject }));
    if (answer && 'error' in answer) return Promise.reject(answer.error);
    return Promise.resolve(answer && 'value' in answer ? answer.value : null);
  };
  const quendal = {
    invoke: (command, args = {}) => record(command, args),
    listen: (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return record('listen', event).then(() => () => listeners.get(event).delete(handler));
    },
    app: { getVersion: () => record('app.getVersion') },
    shell: { open: (address) => record('shell.open', address) },
    window: {
      label: 'popup-42',
      close: () => record('window.close'),
      innerSize: () => record('window.innerSize'),
      outerPosition: () => record('window.outerPosition'),
      setSize: (size) => record('window.setSize', size),
      setPosition: (position) => record('window.setPosition', position),
      scaleFactor: () => record('window.scaleFactor'),
      currentMonitor: () => record('window.currentMonitor'),
      onMoved: (handler) => quendal.listen('window-moved', (event) => handler(event.payload)),
      startDragging: () => record('window.startDragging'),
      setFocusable: (focusable) => record('window.setFocusable', focusable),
    },
  };
  window.quendal = quendal;

  const audio = { contexts: [] };
  class RecordingAudioContext {
    constructor() {
      this.created = performance.now();
      this.state = 'running';
      this.destination = { kind: 'destination' };
      this.oscillators = [];
      audio.contexts.push(this);
    }
    get currentTime() {
      return (performance.now() - this.created) / 1000;
    }
    createOscillator() {
      const oscillator = {
        type: 'sine',
        frequency: { value: 0 },
        gainEvents: null,
        connect(node) {
          this.gainEvents = node.gain.events;
          node.source = this;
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
        connected: null,
        connect(node) {
          this.connected = node;
        },
      };
    }
    close() {
      this.state = 'closed';
      return Promise.resolve();
    }
    resume() {
      return Promise.resolve();
    }
  }
  window.AudioContext = RecordingAudioContext;

  window.__popupStub = {
    calls,
    answers,
    held,
    audio,
    listenerCount: () => [...listeners.values()].reduce((n, set) => n + set.size, 0),
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) || [])]) handler({ event, payload });
    },
    release(key, outcome) {
      const index = held.findIndex((h) => h.key === key);
      if (index < 0) throw new Error('nothing held for ' + key);
      const [entry] = held.splice(index, 1);
      if ('error' in outcome) entry.reject(outcome.error);
      else entry.resolve(outcome.value);
    },
  };
}

// `data` null: the page without call data, as a standby popup loads it.
export function popupAddress(data) {
  if (data === null) return '/popup.html';
  const text = typeof data === 'string' ? data : JSON.stringify(data);
  return '/popup.html?data=' + encodeURIComponent(text);
}

// `answers`: name -> {value} | {error} | {hold: true}; names are command names, "shell.open",
// "window.<operation>" and "listen".
export async function openPopup(browser, server, { data = LIFECYCLE_CALL, answers = {}, viewport } = {}) {
  const opened = await openPage(browser, server, popupAddress(data), {
    stub: { noBridge: true },
    viewport: viewport ?? { width: 350, height: 248 },
    beforeGoto: async (page) => {
      await page.clock.install({ time: NOW - 60_000 });
      await page.clock.pauseAt(NOW);
      await page.addInitScript(installPopupStub, { answers });
    },
  });
  const { page } = opened;
  const stub = {
    ...opened,
    calls: () => page.evaluate(() => window.__popupStub.calls),
    invokes: async (command) => (await stub.calls()).filter((c) => c.key === command).map((c) => c.args),
    logs: async () => (await stub.invokes('log_from_popup')).map((args) => args.message),
    emit: (event, payload) => page.evaluate(([e, p]) => window.__popupStub.emit(e, p), [event, payload]),
    answer: (key, answer) => page.evaluate(([k, a]) => (window.__popupStub.answers[k] = a), [key, answer]),
    release: (key, outcome) => page.evaluate(([k, o]) => window.__popupStub.release(k, o), [key, outcome]),
    audio: () =>
      page.evaluate(() =>
        window.__popupStub.audio.contexts.map((c) => ({
          state: c.state,
          oscillators: c.oscillators.map((o) => ({
            frequency: o.frequency.value,
            type: o.type,
            start: o.startAt,
            stop: o.stopAt,
            gain: o.gainEvents,
          })),
        })),
      ),
    // Moves the fake clock on and lets the page run what became due, promise reactions included.
    run: async (ms) => {
      await page.clock.runFor(ms);
      await settle(page);
    },
    settle: () => settle(page),
    visible: (selector) => page.isVisible(selector),
    text: (selector) => page.textContent(selector),
    problems: () => problemsOf(opened, { allowedOutside: [SETTINGS.font_css_host] }),
    screenshot: async (name) => {
      mkdirSync(SCREENSHOTS, { recursive: true });
      await page.screenshot({ path: join(SCREENSHOTS, name) });
    },
  };
  await stub.settle();
  return stub;
}

const CONTROLS = ['answerBtn', 'declineBtn', 'silenceBtn', 'endBtn', 'holdBtn', 'resumeBtn', 'transferBtn'];

// The view in one value: which buttons show, the dot, the header and the (hidden) status text.
export async function view(popup) {
  return popup.page.evaluate((ids) => {
    const shown = ids.filter((id) => !document.getElementById(id).classList.contains('hidden'));
    return {
      buttons: shown.map((id) => id.replace('Btn', '')),
      dot: document.getElementById('statusDot').className,
      header: document.getElementById('headerTitle').textContent,
      status: document.getElementById('callStatus').textContent,
    };
  }, CONTROLS);
}

export const RINGING = {
  buttons: ['answer', 'decline', 'silence'],
  dot: 'status-dot',
  header: 'Incoming call',
  status: 'Ringing',
};
export const CONNECTED = {
  buttons: ['end', 'hold', 'transfer'],
  dot: 'status-dot answered',
  header: 'Active call',
  status: 'Connected',
};
export const HELD = { buttons: ['end', 'resume', 'transfer'], dot: 'status-dot', header: 'On hold', status: 'On hold' };

// The two field rows of the card as the user sees them.
export const fieldRows = (page) =>
  page.$$eval('#fieldsSection .field-row', (rows) =>
    rows.map((row) => ({
      name: row.querySelector('.field-name').textContent,
      value: row.querySelector('.field-value').textContent,
      visible: getComputedStyle(row).visibility !== 'hidden',
      arrow: row.querySelector('.field-arrow').textContent,
      arrowDisabled: row.querySelector('.field-arrow').disabled,
    })),
  );

// The links zone: arrows by their glyph, tiles as tooltip:label.
export const linkZone = (page) =>
  page.$$eval('#linksSection > *', (items) =>
    items.map((item) =>
      item.classList.contains('link-arrow') ? item.textContent : item.title + ':' + item.textContent,
    ),
  );

// The serious and critical accessibility findings of axe-core inside `include` (selectors). The
// popup's clock is paused and axe waits on timers, so the clock is moved on while it runs.
export const axeFindings = (popup, include) =>
  seriousAxeViolations(popup.page, { include, preload: false, advance: () => popup.run(50) });

// Lets every promise reaction that is already queued run (the fake clock leaves microtasks alone).
export async function settle(page) {
  for (let i = 0; i < 5; i++) await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
}

// One browser and one page server for a test file. `withPopup` opens a popup, runs the test body and
// checks that the page met no policy violation, console error or outside request.
export function popupSuite() {
  const suite = { browser: null, server: null };
  before(async () => {
    suite.server = await startServer();
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  suite.open = (options) => openPopup(suite.browser, suite.server, options);
  suite.withPopup = async (options, body) => {
    const popup = await suite.open(options);
    try {
      await body(popup);
      assert.deepEqual(await popup.problems(), NO_PROBLEMS);
    } finally {
      await popup.close();
    }
  };
  return suite;
}
