// "Call" in the popup: the caller's number and each History entry dial the caller through the host,
// and a refusal shows on the button.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { axeFindings, popupSuite } from './popup_page.mjs';

const { withPopup } = popupSuite();

const HISTORY = {
  timeline: [{ type: 'call', call: { direction: 'incoming', status: 'answered', duration: 5 } }],
  counts: { calls: 1, messages: 0 },
};

const GEOMETRY = {
  'window.innerSize': { value: { width: 350, height: 248 } },
  'window.scaleFactor': { value: 1 },
  'window.outerPosition': { value: { x: 1500, y: 800 } },
};

test("Call beside the caller's number dials it through the host", async () => {
  await withPopup({ answers: { dial_number: { value: null } } }, async (popup) => {
    assert.equal(await popup.text('#callBackBtn'), 'Call');
    assert.ok(await popup.visible('#callBackBtn'));
    await popup.page.click('#callBackBtn');
    await popup.settle();
    assert.deepEqual(await popup.invokes('dial_number'), [{ number: '5551234567' }]);
    assert.equal(await popup.text('#callBackBtn'), 'Call');
    const logs = await popup.logs();
    assert.ok(logs.includes('BTN_CALL: from=caller'), logs.join('\n'));
    assert.ok(logs.includes('BTN_CALL: XSI success'));
    assert.deepEqual(await axeFindings(popup, ['.zone-caller']), []);
  });
});

test('a refused call says why on the button, and the button may be pressed again', async () => {
  const refusal = 'Not dialled: nobody is signed in to Quendal. Sign in, then try again.';
  await withPopup({ answers: { dial_number: { error: refusal } } }, async (popup) => {
    await popup.page.click('#callBackBtn');
    await popup.settle();
    assert.equal(await popup.text('#callBackBtn'), 'Call failed');
    assert.equal(await popup.page.getAttribute('#callBackBtn', 'title'), refusal);
    assert.equal(await popup.page.getAttribute('#callBackBtn', 'aria-label'), 'Call failed: ' + refusal);
    assert.ok((await popup.logs()).includes('BTN_CALL: failed: ' + refusal));
    await popup.page.click('#callBackBtn');
    await popup.settle();
    assert.equal((await popup.invokes('dial_number')).length, 2);
  });
});

test("a History entry's Call dials the caller's number", async () => {
  const answers = { ...GEOMETRY, get_caller_history: { value: JSON.stringify(HISTORY) }, dial_number: { value: null } };
  await withPopup({ answers }, async (popup) => {
    await popup.page.click('#historyBtn');
    await popup.settle();
    const call = popup.page.locator('#historyList .hist-call-btn');
    assert.equal(await call.count(), 1);
    assert.equal(await call.getAttribute('aria-label'), 'Call 5551234567');
    await call.click();
    await popup.settle();
    assert.deepEqual(await popup.invokes('dial_number'), [{ number: '5551234567' }]);
    assert.ok((await popup.logs()).includes('BTN_CALL: from=history'));
    assert.deepEqual(await axeFindings(popup, ['#historyPanel']), []);
  });
});
