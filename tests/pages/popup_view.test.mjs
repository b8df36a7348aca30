// The popup's call view: the caller, the timer, the start-up reads, telemetry and the idle page.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NO_PROBLEMS } from './harness.mjs';
import { CALLS_LIST_CALL, CONTACT, LIFECYCLE_CALL, NOW, fieldRows, linkZone, popupSuite } from './popup_page.mjs';

const { withPopup, open } = popupSuite();
test('a lifecycle record shows the caller, the empty card and the running timer, and asks for buffered data', async () => {
  await withPopup({}, async (popup) => {
    const { page } = popup;
    assert.equal(await page.title(), 'Quendal');
    assert.equal(await popup.text('#headerTitle'), 'Incoming call');
    assert.equal(await popup.text('#callerName'), 'Ada Lovelace');
    assert.equal(await popup.text('#callerNumber'), '(555) 123-4567');
    // The start "2026-10-13 11:06:00" is UTC; the page's clock reads 11:10:00.
    assert.equal(await popup.text('#timer'), '04:00');
    assert.ok(await popup.visible('#noRecordMsg'));
    assert.equal(await popup.text('#noRecordMsg'), 'No records found + Add');
    assert.equal(await page.getAttribute('#noRecordMsg button', 'title'), 'Add a new contact for this caller');
    assert.ok(!(await popup.visible('#fieldsSection')));
    assert.ok(!(await popup.visible('#contactNav')));
    assert.ok(!(await popup.visible('#callerCompany')));
    assert.equal(await popup.text('#callStatus'), 'Ringing');

    const logs = await popup.logs();
    assert.equal(logs[0], 'INIT: call=42 dir=incoming remote=5551234567 name=Ada Lovelace contacts=0 defaults=0');
    assert.ok(
      logs.includes(
        `perf.popup_shown call_id=42 client_ts=${NOW} direction=incoming remote=5551234567 integration_hit=false`,
      ),
    );
    assert.deepEqual(await popup.invokes('get_pending_integration'), [{ callId: '42' }]);

    await popup.run(1000);
    assert.equal(await popup.text('#timer'), '04:01');
    // Nothing was buffered: one more read 300 ms after the first.
    assert.deepEqual(await popup.invokes('get_pending_integration'), [{ callId: '42' }, { callId: '42' }]);
    assert.ok((await popup.logs()).includes('INIT_INTEGRATION_RECOVER: retry at +300ms (contacts still empty)'));
  });
});

test('a calls-list record shows its own contact card and asks for nothing buffered', async () => {
  await withPopup({ data: CALLS_LIST_CALL }, async (popup) => {
    const { page } = popup;
    assert.equal(await popup.text('#headerTitle'), 'Incoming call');
    // The contact's "Contact" field names the caller; one edit button follows the name.
    assert.equal(await page.textContent('#callerName .caller-name-text'), 'Grace Hopper');
    assert.equal(await page.locator('#callerName .edit-contact-btn').count(), 1);
    assert.equal(await page.getAttribute('#callerName .edit-contact-btn', 'title'), 'Edit this contact');
    assert.equal(await popup.text('#callerNumber'), '(555) 987-6543');
    assert.equal(await popup.text('#timer'), '00:30');
    assert.ok(!(await popup.visible('#noRecordMsg')));
    // Phone fields, hidden fields and the name field stay out of the rows.
    assert.deepEqual(await fieldRows(page), [
      { name: 'Company', value: 'Navy Labs', visible: true, arrow: '▲', arrowDisabled: true },
      { name: 'Email', value: 'grace@navy.test', visible: true, arrow: '▼', arrowDisabled: true },
    ]);
    // "mailto:" alone is no link; the tooltip prefers the display name.
    assert.deepEqual(await linkZone(page), ['Salesforce:SF', 'Zendesk ticket:ZE']);
    // An answered segment starts connected, without a ring.
    assert.ok(await popup.visible('#endBtn'));
    assert.ok(!(await popup.visible('#answerBtn')));
    assert.equal(await popup.text('#callStatus'), 'Connected');
    assert.deepEqual(await popup.audio(), []);
    assert.deepEqual(await popup.invokes('get_pending_integration'), []);
    const logs = await popup.logs();
    assert.ok(
      logs.includes(
        'RENDER_LINKS: total=3 withUrl=2 links=[{"n":"Salesforce","u":"https://crm.test (path 4)"},{"n":"zendesk","u":"https://desk.test (path 4)"}]',
      ),
    );
    assert.ok(logs.some((l) => l.startsWith('perf.popup_shown ') && l.endsWith(' integration_hit=true')));
  });
});

test('an outgoing call is titled as such and starts connected', async () => {
  await withPopup({ data: { ...LIFECYCLE_CALL, direction: 'outgoing' } }, async (popup) => {
    assert.equal(await popup.text('#headerTitle'), 'Outgoing call');
    assert.ok(await popup.visible('#endBtn'));
    assert.ok(await popup.visible('#holdBtn'));
    assert.ok(await popup.visible('#transferBtn'));
    assert.ok(!(await popup.visible('#silenceBtn')));
  });
});

test('phone numbers of ten digits, or eleven after a 1, are written out; others stay as they are', async () => {
  await withPopup({}, async (popup) => {
    const cases = [
      ['5551234567', '(555) 123-4567'],
      ['15551234567', '(555) 123-4567'],
      ['+1 555.123.4567', '(555) 123-4567'],
      ['1001', '1001'],
      ['+44 20 7946 0000', '+44 20 7946 0000'],
      ['25551234567', '25551234567'],
      ['', ''],
    ];
    for (const [number, shown] of cases) {
      assert.equal(
        await popup.page.evaluate(async (n) => (await import('./popup_format.js')).formatPhoneNumber(n), number),
        shown,
        number,
      );
    }
  });
});

for (const [name, startTime, shown, later] of [
  ['a start 100 minutes ago counts past an hour of minutes', '2026-10-13T09:30:00Z', '100:00', '100:01'],
  ['a start more than a minute ahead counts from now', '2026-10-13T11:12:00Z', '00:00', '00:01'],
  ['a start within the minute of tolerance shows zero until it comes', '2026-10-13T11:10:30Z', '00:00', '00:00'],
  ['a start that does not parse counts from now', 'yesterday-ish', '00:00', '00:01'],
  ['a start in epoch milliseconds', NOW - 75_000, '01:15', '01:16'],
]) {
  test(`timer: ${name}`, async () => {
    await withPopup({ data: { ...LIFECYCLE_CALL, start_time: startTime } }, async (popup) => {
      assert.equal(await popup.text('#timer'), shown);
      await popup.run(1000);
      assert.equal(await popup.text('#timer'), later);
    });
  });
}

test('a record without a start time leaves the timer at rest', async () => {
  await withPopup({ data: { ...LIFECYCLE_CALL, start_time: null } }, async (popup) => {
    await popup.run(5000);
    assert.equal(await popup.text('#timer'), '00:00');
  });
});

test('clicks are logged with their target and button', async () => {
  await withPopup({ data: CALLS_LIST_CALL }, async (popup) => {
    await popup.page.click('#timer');
    await popup.page.click('#holdBtn');
    const clicks = (await popup.logs()).filter((l) => l.startsWith('WIN_CLICK:'));
    assert.match(
      clicks[0],
      /^WIN_CLICK: target=<SPAN#timer\.timer> btnAncestor=\(none\) x=\d+ y=\d+ hasFocus=(true|false)$/,
    );
    assert.match(clicks[1], /^WIN_CLICK: target=<BUTTON#holdBtn\.btn btn-plain> btnAncestor=holdBtn x=\d+/);
  });
});

test('the page reports it is alive every ten seconds', async () => {
  await withPopup({}, async (popup) => {
    await popup.run(9_999);
    assert.equal((await popup.logs()).filter((l) => l.startsWith('POPUP_ALIVE')).length, 0);
    await popup.run(1);
    assert.match(
      (await popup.logs()).find((l) => l.startsWith('POPUP_ALIVE')),
      /^POPUP_ALIVE: call=42 hasFocus=(true|false)$/,
    );
  });
});

for (const [name, data] of [
  ['without call data', null],
  ['with call data that does not parse', '{"id": 42,'],
]) {
  test(`a page ${name} waits idle: nothing bound, calls of others ignored`, async () => {
    const popup = await open({ data });
    try {
      assert.deepEqual(await popup.logs(), ['INIT: no call data in URL params']);
      assert.equal(await popup.text('#callerName'), 'Unknown caller');
      assert.equal(await popup.text('#timer'), '00:00');
      await popup.emit('call-state-update', { call_id: 42, status: 'answered' });
      await popup.emit('integration-update', { call_id: 42, integration: [CONTACT] });
      await popup.run(2000);
      assert.ok(await popup.visible('#answerBtn'));
      assert.equal(await popup.text('#callerName'), 'Unknown caller');
      const keys = new Set((await popup.calls()).map((c) => c.key));
      assert.deepEqual([...keys].sort(), ['get_settings', 'listen', 'log_from_popup']);
      assert.deepEqual(await popup.audio(), []);
      const problems = await popup.problems();
      // A call record that does not parse is written to the page console; nothing else goes wrong.
      if (data !== null) assert.equal(problems.consoleErrors.length, 1);
      assert.deepEqual({ ...problems, consoleErrors: [] }, NO_PROBLEMS);
    } finally {
      await popup.close();
    }
  });
}

test('script errors and unhandled rejections reach the log', async () => {
  await withPopup({}, async (popup) => {
    await popup.page.evaluate(() => {
      window.dispatchEvent(
        new ErrorEvent('error', { message: 'kaput', filename: 'popup.js', lineno: 3, colno: 9, error: null }),
      );
      window.dispatchEvent(
        new PromiseRejectionEvent('unhandledrejection', { promise: Promise.resolve(), reason: 'nope' }),
      );
    });
    const logs = await popup.logs();
    assert.ok(logs.includes('JS_ERROR: kaput @ popup.js:3:9 stack=n/a'));
    assert.ok(logs.includes('JS_UNHANDLED_REJECTION: nope stack=n/a'));
  });
});
