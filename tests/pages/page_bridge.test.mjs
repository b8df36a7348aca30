// The bridge script the program injects into its windows, run in Chromium against a stand-in for
// the web channel's transport: the handshake, calls and their answers, events, and window drags.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { FRONT_END, openPage, useBrowser } from './harness.mjs';

const shared = useBrowser();

// The script as the program fills it in: the last occurrence of each name is the call at its end.
function bridgeScript(label, movedEvent) {
  let text = readFileSync(join(FRONT_END, 'host', 'page_bridge.js'), 'utf8');
  for (const [name, value] of [
    ['__QUENDAL_LABEL__', label],
    ['__QUENDAL_MOVED_EVENT__', movedEvent],
  ]) {
    const at = text.lastIndexOf(name);
    text = text.slice(0, at) + JSON.stringify(value) + text.slice(at + name.length);
  }
  return text;
}

// Records what the bridge sends; `window.__deliver(message)` hands it a message from the host.
function fakeTransport() {
  window.__sent = [];
  const transport = {
    send: (text) => window.__sent.push(JSON.parse(text)),
    onmessage: null,
  };
  window.__deliver = (message) => transport.onmessage({ data: JSON.stringify(message) });
  window.qt = { webChannelTransport: transport };
}

const METHOD = 11;
const REPLIED = 21;
const EMITTED = 22;

async function openBridged() {
  const opened = await openPage(shared.browser, shared.servers[0], '/warmup.html', {
    stub: { noBridge: true },
    beforeGoto: async (page) => {
      await page.addInitScript(fakeTransport);
      await page.addInitScript({ content: bridgeScript('popup-7', 'quendal://window-moved') });
    },
  });
  const { page } = opened;
  await page.waitForFunction(() => window.__sent.length > 0);
  const [hello] = await page.evaluate(() => window.__sent);
  assert.equal(hello.type, 3);
  // The host describes the bridge object: its one method and two signals by number.
  await page.evaluate(
    ({ id, method, replied, emitted }) =>
      window.__deliver({
        type: 10,
        id,
        data: {
          quendal_bridge: {
            methods: [['call', method]],
            signals: [
              ['replied', replied],
              ['eventEmitted', emitted],
            ],
          },
        },
      }),
    { id: hello.id, method: METHOD, replied: REPLIED, emitted: EMITTED },
  );
  const calls = () =>
    page.evaluate(
      (method) =>
        window.__sent
          .filter((m) => m.type === 6 && m.method === method)
          .map((m) => ({ id: m.args[0], operation: m.args[1], args: JSON.parse(m.args[2]) })),
      METHOD,
    );
  const reply = (id, ok, value) =>
    page.evaluate(
      ({ id, ok, value, signal }) =>
        window.__deliver({ type: 1, object: 'quendal_bridge', signal, args: [id, ok, value] }),
      { id, ok, value, signal: REPLIED },
    );
  const emit = (event, payload) =>
    page.evaluate(
      ({ event, payload, signal }) =>
        window.__deliver({ type: 1, object: 'quendal_bridge', signal, args: [event, JSON.stringify(payload)] }),
      { event, payload, signal: EMITTED },
    );
  return { ...opened, calls, reply, emit };
}

test('bridge: a call made before the handshake goes out after it, and its answer settles it', async () => {
  const bridged = await openBridged();
  try {
    const { page } = bridged;
    const sent = await page.evaluate(() => window.__sent.map((m) => [m.type, m.signal ?? null]));
    assert.deepEqual(sent.slice(1, 4), [
      [7, REPLIED],
      [7, EMITTED],
      [4, null],
    ]);
    await page.evaluate(() => {
      window.__outcomes = [];
      const record = (p) =>
        p.then(
          (v) => window.__outcomes.push(['ok', v]),
          (e) => window.__outcomes.push(['error', e]),
        );
      record(window.quendal.invoke('get_settings', { a: 1 }));
      record(window.quendal.invoke('save_settings'));
    });
    const [first, second] = await bridged.calls();
    assert.equal(first.operation, 'invoke');
    assert.deepEqual(first.args, { command: 'get_settings', args: { a: 1 } });
    assert.deepEqual(second.args, { command: 'save_settings', args: {} });
    assert.notEqual(first.id, second.id);

    // An answer meant for another document is dropped; the right one settles each call once.
    await bridged.reply('someone-else:1', true, '"stolen"');
    await bridged.reply(first.id, true, JSON.stringify({ ringtone_volume: 5 }));
    await bridged.reply(second.id, false, 'Invalid JSON: x');
    await bridged.reply(first.id, true, '"again"');
    await page.waitForFunction(() => window.__outcomes.length === 2);
    assert.deepEqual(await page.evaluate(() => window.__outcomes), [
      ['ok', { ringtone_volume: 5 }],
      ['error', 'Invalid JSON: x'],
    ]);
    assert.equal(await page.evaluate(() => window.quendal.window.label), 'popup-7');
    assert.equal(await page.evaluate(() => Object.isFrozen(window.quendal)), true);
  } finally {
    await bridged.close();
  }
});

test('bridge: events reach every listener; the last one to leave tells the host', async () => {
  const bridged = await openBridged();
  try {
    const { page } = bridged;
    await page.evaluate(() => {
      window.__events = [];
      window.__stops = [];
      for (const name of ['a', 'b'])
        window.__stops.push(
          window.quendal.listen('call-state-update', (e) => window.__events.push([name, e.event, e.payload])),
        );
      window.__moves = [];
      window.quendal.window.onMoved((position) => window.__moves.push(position));
    });
    const listens = (await bridged.calls()).filter((c) => c.operation === 'event.listen');
    assert.deepEqual(
      listens.map((c) => c.args.event),
      ['call-state-update', 'quendal://window-moved'],
    );
    for (const call of listens) await bridged.reply(call.id, true, 'null');
    await bridged.emit('call-state-update', { status: 'ringing' });
    await bridged.emit('quendal://window-moved', { x: 5, y: 6 });
    assert.deepEqual(await page.evaluate(() => window.__events), [
      ['a', 'call-state-update', { status: 'ringing' }],
      ['b', 'call-state-update', { status: 'ringing' }],
    ]);
    assert.deepEqual(await page.evaluate(() => window.__moves), [{ x: 5, y: 6 }]);

    await page.evaluate(async () => (await window.__stops[0])());
    assert.equal((await bridged.calls()).filter((c) => c.operation === 'event.unlisten').length, 0);
    await page.evaluate(async () => (await window.__stops[1])());
    const unlistens = (await bridged.calls()).filter((c) => c.operation === 'event.unlisten');
    assert.deepEqual(
      unlistens.map((c) => c.args),
      [{ event: 'call-state-update' }],
    );
  } finally {
    await bridged.close();
  }
});

test('bridge: a press on a drag region starts a window drag, one on a control inside it does not', async () => {
  const bridged = await openBridged();
  try {
    const { page } = bridged;
    await page.evaluate(() => {
      document.body.innerHTML = '<header data-drag-region><span id="title">T</span><button id="b">x</button></header>';
    });
    await page.click('#b');
    await page.click('#title', { button: 'right' });
    assert.deepEqual(
      (await bridged.calls()).filter((c) => c.operation === 'window.start_dragging'),
      [],
    );
    await page.click('#title');
    const drags = (await bridged.calls()).filter((c) => c.operation === 'window.start_dragging');
    assert.equal(drags.length, 1);
  } finally {
    await bridged.close();
  }
});
