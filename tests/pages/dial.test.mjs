// The confirm window of a dialled link: it asks, Call (or Enter) dials the address it was given and
// closes, Cancel (or Esc) closes without dialling, and every refusal is said in the window.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { NO_PROBLEMS, openPage, problemsOf, useBrowser } from './harness.mjs';

const shared = useBrowser();
const ADDRESS = '/dial.html?address=tel%3A%2B442079460958&shown=%2B44%2020%207946%200958';
const open = (path, answers = {}) =>
  openPage(shared.browser, shared.servers[0], path, {
    stub: { answers, label: 'dial' },
    viewport: { width: 360, height: 180 },
  });

const invokes = (opened, command) =>
  opened
    .calls()
    .then((calls) => calls.filter((c) => c.method === 'invoke' && c.args[0] === command).map((c) => c.args[1]));
const closes = (opened) => opened.calls().then((calls) => calls.filter((c) => c.method === 'window.close').length);

test('the window asks about the number it was given, with Call focused', async () => {
  const opened = await open(ADDRESS);
  try {
    const { page } = opened;
    assert.equal(await page.textContent('#question'), 'Call +44 20 7946 0958?');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'callBtn');
    assert.equal(await page.isVisible('#message'), false);
    assert.deepEqual(await invokes(opened, 'dial_number'), []);
    assert.deepEqual(await seriousAxeViolations(page), []);
    assert.deepEqual(await problemsOf(opened), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});

for (const [name, act] of [
  ['a click on Call', (page) => page.click('#callBtn')],
  ['Enter', (page) => page.keyboard.press('Enter')],
]) {
  test(`${name} dials the address once and closes the window`, async () => {
    const opened = await open(ADDRESS, { 'invoke:dial_number': { value: null } });
    try {
      const { page } = opened;
      await act(page);
      await page.waitForFunction(() => window.__quendalStub.calls.some((c) => c.method === 'window.close'));
      assert.deepEqual(await invokes(opened, 'dial_number'), [{ number: 'tel:+442079460958' }]);
      assert.deepEqual(await problemsOf(opened), NO_PROBLEMS);
    } finally {
      await opened.close();
    }
  });
}

for (const [name, act] of [
  ['Cancel', (page) => page.click('#cancelBtn')],
  ['Esc', (page) => page.keyboard.press('Escape')],
]) {
  test(`${name} closes the window without dialling`, async () => {
    const opened = await open(ADDRESS);
    try {
      const { page } = opened;
      await act(page);
      await page.waitForFunction(() => window.__quendalStub.calls.some((c) => c.method === 'window.close'));
      assert.deepEqual(await invokes(opened, 'dial_number'), []);
    } finally {
      await opened.close();
    }
  });
}

test("the platform's refusal stays in the window, and Call may be tried again", async () => {
  const refusal = 'Call not placed (400): [Error 110832] Outgoing call to this destination is barred';
  const opened = await open(ADDRESS, { 'invoke:dial_number': { error: refusal } });
  try {
    const { page } = opened;
    await page.click('#callBtn');
    await page.waitForSelector('#message:not(.hidden)');
    assert.equal(await page.textContent('#message'), refusal);
    assert.equal(await page.getAttribute('#message', 'role'), 'alert');
    assert.equal(await page.textContent('#callBtn'), 'Call');
    assert.equal(await page.isEnabled('#callBtn'), true);
    assert.equal(await closes(opened), 0);
    assert.deepEqual(await seriousAxeViolations(page), []);
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => window.__quendalStub.calls.filter((c) => c.method === 'invoke' && c.args[0] === 'dial_number').length === 2,
    );
  } finally {
    await opened.close();
  }
});

test('a link that was not dialled says why, offers only Close, and Enter closes', async () => {
  const reason = 'Not dialled: only tel:, callto: and sip: links can be dialled.';
  const opened = await open('/dial.html?error=' + encodeURIComponent(reason));
  try {
    const { page } = opened;
    assert.equal(await page.textContent('#question'), 'Not dialled');
    assert.equal(await page.textContent('#message'), reason);
    assert.equal(await page.isVisible('#callBtn'), false);
    assert.equal(await page.textContent('#cancelBtn'), 'Close');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cancelBtn');
    assert.deepEqual(await seriousAxeViolations(page), []);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__quendalStub.calls.some((c) => c.method === 'window.close'));
    assert.deepEqual(await invokes(opened, 'dial_number'), []);
    assert.deepEqual(await problemsOf(opened), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});

test('the shown number is text, never markup', async () => {
  const opened = await open('/dial.html?address=1088&shown=' + encodeURIComponent('<img src=x onerror=alert(1)>'));
  try {
    const { page } = opened;
    assert.equal(await page.textContent('#question'), 'Call <img src=x onerror=alert(1)>?');
    assert.equal(await page.locator('#question img').count(), 0);
    assert.deepEqual(await problemsOf(opened), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});
