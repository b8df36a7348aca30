// A call action that fails says so in the popup: one error line at the controls with the host's own
// text, read out politely, gone after three seconds or as soon as the next action starts.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { axeFindings, CALLS_LIST_CALL, LIFECYCLE_CALL, popupSuite } from './popup_page.mjs';

const { withPopup } = popupSuite();

// What the host answers when the XSI server's calls list is not well-formed XML.
const UNREADABLE =
  'XSI calls list could not be read: not well-formed XML at line 3, column 1: Premature end of document.';

// The error line as the user and a screen reader meet it.
const errorLine = (popup) =>
  popup.page.$eval('#transferError', (line) => ({
    text: line.textContent,
    role: line.getAttribute('role'),
    // A live region that stops being rendered is no longer announced when it fills again.
    rendered: getComputedStyle(line).display !== 'none',
    height: line.getBoundingClientRect().height,
  }));

// Each road to a call action: the call it starts from, how the user gets there, and the tag of its
// log line.
const ROADS = [
  { action: 'answer', data: LIFECYCLE_CALL, press: ['#answerBtn'], log: 'BTN_ANSWER: XSI error - ' },
  { action: 'decline', data: LIFECYCLE_CALL, press: ['#declineBtn'], log: 'BTN_DECLINE: error - ' },
  { action: 'end', data: CALLS_LIST_CALL, press: ['#endBtn'], log: 'BTN_END: error - ' },
  { action: 'hold', data: CALLS_LIST_CALL, press: ['#holdBtn'], log: 'BTN_HOLD: XSI error - ' },
  { action: 'resume', data: CALLS_LIST_CALL, held: true, press: ['#resumeBtn'], log: 'BTN_RESUME: XSI error - ' },
  {
    action: 'transfer',
    data: CALLS_LIST_CALL,
    press: ['#transferBtn', '#transferGoBtn'],
    target: '2001',
    log: 'BTN_TRANSFER: error - ',
  },
];

for (const road of ROADS) {
  test(`a failed ${road.action} shows the host's text on the error line for three seconds`, async () => {
    await withPopup({ data: road.data }, async (popup) => {
      const { page } = popup;
      const empty = await errorLine(popup);
      assert.deepEqual(empty, { text: '', role: 'status', rendered: true, height: 0 });
      if (road.held) await popup.emit('call-state-update', { call_id: String(road.data.id), status: 'held' });
      await popup.answer('xsi_call_action', { error: UNREADABLE });
      for (const selector of road.press) {
        if (selector === '#transferGoBtn') await page.fill('#transferNumber', road.target);
        await page.click(selector);
      }
      await popup.settle();
      assert.equal((await popup.invokes('xsi_call_action'))[0].action, road.action);
      const shown = await errorLine(popup);
      assert.equal(shown.text, UNREADABLE);
      assert.ok(await popup.visible('#transferError'));
      assert.ok((await popup.logs()).includes(road.log + UNREADABLE));
      assert.deepEqual(await axeFindings(popup, ['.zone-controls']), []);
      await popup.run(2900);
      assert.equal((await errorLine(popup)).text, UNREADABLE);
      await popup.run(100);
      assert.deepEqual(await errorLine(popup), empty);
      assert.ok(!(await popup.visible('#transferError')));
    });
  });
}

test('the next action clears the error line at once; a failure without text names the action', async () => {
  await withPopup({ data: CALLS_LIST_CALL, answers: { xsi_call_action: { error: { code: 3 } } } }, async (popup) => {
    await popup.page.click('#holdBtn');
    await popup.settle();
    assert.equal(await popup.text('#transferError'), 'Hold failed');
    // The second try is still with the host: its predecessor's failure no longer shows.
    await popup.answer('xsi_call_action', { hold: true });
    await popup.run(1000);
    await popup.page.click('#holdBtn');
    await popup.settle();
    assert.equal(await popup.text('#transferError'), '');
    // The first error's fade, still pending from before, does not cut the next error short.
    await popup.release('xsi_call_action', { error: 'Call not found' });
    await popup.settle();
    assert.equal(await popup.text('#transferError'), 'Call not found');
    await popup.run(2500);
    assert.equal(await popup.text('#transferError'), 'Call not found');
    await popup.run(500);
    assert.equal(await popup.text('#transferError'), '');
  });
});
