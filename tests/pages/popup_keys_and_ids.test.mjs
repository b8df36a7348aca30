// What the popup asks of its window for typing, how it names a call to the host, how often its state
// check speaks, and how a long transfer error reads.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CALLS_LIST_CALL, LIFECYCLE_CALL, popupSuite } from './popup_page.mjs';

const { withPopup } = popupSuite();

test('the window accepts keys only while the Transfer target is open', async () => {
  await withPopup({ data: CALLS_LIST_CALL }, async (popup) => {
    assert.deepEqual(await popup.invokes('window.setFocusable'), [], 'a popup never asks for the focus by itself');
    await popup.page.click('#transferBtn');
    await popup.settle();
    assert.deepEqual(await popup.invokes('window.setFocusable'), [true]);
    assert.equal(await popup.page.evaluate(() => document.activeElement.id), 'transferNumber');
    // A press into the open field asks again, bringing the keys back after the user typed elsewhere.
    await popup.page.click('#transferNumber');
    await popup.settle();
    assert.deepEqual(await popup.invokes('window.setFocusable'), [true, true]);
    await popup.page.click('#transferCancelBtn');
    await popup.settle();
    assert.deepEqual(await popup.invokes('window.setFocusable'), [true, true, false]);
    // A press into an input that is not open for typing asks nothing.
    await popup.page.evaluate(() =>
      document.getElementById('transferNumber').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })),
    );
    await popup.settle();
    assert.equal((await popup.invokes('window.setFocusable')).length, 3);
  });
});

test('a refused focus request is logged and the page carries on', async () => {
  await withPopup(
    { data: CALLS_LIST_CALL, answers: { 'window.setFocusable': { error: 'not allowed' } } },
    async (popup) => {
      await popup.page.click('#transferBtn');
      await popup.settle();
      assert.ok((await popup.logs()).includes('FOCUS: accept failed - not allowed'));
      assert.ok(await popup.visible('#transferSection'));
    },
  );
});

test('call ids go to the host as text when known and as null when absent or empty', async () => {
  for (const [ext, xsi, expected] of [
    ['', null, { extTrackingId: null, xsiCallId: null }],
    [undefined, '', { extTrackingId: null, xsiCallId: null }],
    [12345, 'callhalf-7', { extTrackingId: '12345', xsiCallId: 'callhalf-7' }],
    ['ext-1', 987, { extTrackingId: 'ext-1', xsiCallId: '987' }],
  ]) {
    const data = { ...CALLS_LIST_CALL, ext_tracking_id: ext, xsi_call_id: xsi };
    await withPopup({ data }, async (popup) => {
      await popup.page.click('#holdBtn');
      await popup.settle();
      const [args] = await popup.invokes('xsi_call_action');
      assert.deepEqual({ extTrackingId: args.extTrackingId, xsiCallId: args.xsiCallId }, expected);
    });
  }
});

test('while a call rings the state check applies and logs an unchanged answer only once', async () => {
  await withPopup({ answers: { get_call_state: { value: 'ringing' } } }, async (popup) => {
    await popup.run(5000);
    const logs = await popup.logs();
    assert.ok((await popup.invokes('get_call_state')).length >= 10, 'the check keeps asking');
    assert.equal(logs.filter((l) => l.startsWith('STATE_APPLY')).length, 1);
    assert.equal(logs.filter((l) => l.startsWith('STATE_RECONCILE')).length, 0);
    // A change is still applied at once.
    await popup.answer('get_call_state', { value: 'answered' });
    await popup.run(250);
    assert.ok((await popup.logs()).includes('STATE_RECONCILE: call=42 cached=answered applying'));
    assert.equal(await popup.text('#callStatus'), 'Connected');
  });
});

test('a long transfer error wraps instead of being cut', async () => {
  const long = 'Transfer failed: the target 5551234 is not reachable on any registered device of this account';
  await withPopup({ data: CALLS_LIST_CALL, answers: { xsi_call_action: { error: long } } }, async (popup) => {
    await popup.page.click('#transferBtn');
    await popup.page.fill('#transferNumber', '5551234');
    await popup.page.click('#transferGoBtn');
    await popup.settle();
    const box = await popup.page.$eval('#transferError', (e) => ({
      text: e.textContent,
      whole: e.scrollWidth <= e.clientWidth,
      lines: Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight || '14')),
      style: getComputedStyle(e).whiteSpace,
    }));
    assert.equal(box.text, long);
    assert.equal(box.style, 'normal');
    assert.ok(box.whole, 'nothing is cut off sideways');
    await popup.screenshot('popup-transfer-error-wrapped.png');
  });
});

test('the standby page (no call) ignores a hand-off for a call', async () => {
  await withPopup({ data: null }, async (popup) => {
    await popup.emit('handoff-update', { call_id: '42', handoff: { via_agent: true } });
    await popup.settle();
    assert.ok(!(await popup.visible('#aiTag')));
    assert.ok(!(await popup.visible('#aiPanel')));
  });
});

test('a lifecycle call whose number is external shows the History button', async () => {
  await withPopup({ data: LIFECYCLE_CALL }, async (popup) => {
    assert.ok(await popup.visible('#historyBtn'));
  });
});
