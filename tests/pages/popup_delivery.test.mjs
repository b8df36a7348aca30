// The standby's page handed a call's record in place: the same view as the page loaded with the
// record's address, that address in its URL, one answer to the host, one call only.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NO_PROBLEMS } from './harness.mjs';
import { CALLS_LIST_CALL, LIFECYCLE_CALL, axeFindings, popupSuite } from './popup_page.mjs';

const { open } = popupSuite();

// Every element of the page, in document order: its place, attributes, own text, visibility and value.
function viewOf(popup) {
  return popup.page.evaluate(() =>
    [...document.body.querySelectorAll('*')].map((element) => ({
      tag: element.tagName,
      id: element.id,
      attributes: [...element.attributes].map((a) => `${a.name}=${a.value}`).sort(),
      text: [...element.childNodes]
        .filter((node) => node.nodeType === Node.TEXT_NODE)
        .map((node) => node.textContent)
        .join(''),
      shown: element.checkVisibility(),
      value: 'value' in element ? String(element.value) : null,
    })),
  );
}

// The standby as the host finds it: the page loaded without a call, waiting.
async function standbyHanded(record, callId = String(record.id)) {
  const standby = await open({ data: null });
  await standby.emit('standby-call', { call_id: callId, data: JSON.stringify(record) });
  await standby.settle();
  return standby;
}

for (const [name, record] of [
  ['a lifecycle record', LIFECYCLE_CALL],
  ['a calls-list record with its contact', CALLS_LIST_CALL],
]) {
  test(`${name} handed to the standby draws what the page loaded with it draws, field by field`, async () => {
    const loaded = await open({ data: record });
    const standby = await standbyHanded(record);
    try {
      assert.deepEqual(await viewOf(standby), await viewOf(loaded));
      await loaded.run(1500);
      await standby.run(1500);
      assert.deepEqual(await viewOf(standby), await viewOf(loaded), 'and so it goes on: timer, reads, ringing');
      assert.deepEqual(await standby.audio(), await loaded.audio());
      assert.deepEqual(await standby.problems(), NO_PROBLEMS);
      assert.deepEqual(await axeFindings(standby, ['body']), []);
    } finally {
      await loaded.close();
      await standby.close();
    }
  });
}

test("the record's address goes into the page's URL, and a reload comes back to the same call", async () => {
  const loaded = await open({ data: LIFECYCLE_CALL });
  const standby = await standbyHanded(LIFECYCLE_CALL);
  try {
    const address = new URL(standby.page.url());
    assert.equal(address.pathname, '/popup.html');
    assert.equal(address.searchParams.get('data'), JSON.stringify(LIFECYCLE_CALL));
    const entries = () => standby.page.evaluate(() => history.length);
    assert.equal(await entries(), await loaded.page.evaluate(() => history.length), 'replaced, not added');

    await standby.page.reload();
    await standby.settle();
    assert.equal(await standby.text('#callerName'), 'Ada Lovelace');
    assert.deepEqual(await viewOf(standby), await viewOf(loaded));
  } finally {
    await loaded.close();
    await standby.close();
  }
});

test('the page answers the host once and takes no second record', async () => {
  const standby = await standbyHanded(LIFECYCLE_CALL);
  try {
    assert.deepEqual(await standby.invokes('standby_call_taken'), [{ callId: '42' }]);
    const logs = await standby.logs();
    assert.ok(logs.includes('INIT: call=42 dir=incoming remote=5551234567 name=Ada Lovelace contacts=0 defaults=0'));
    assert.ok(logs.some((line) => line.startsWith('perf.popup_shown call_id=42 ')));

    await standby.emit('standby-call', { call_id: '43', data: JSON.stringify({ ...LIFECYCLE_CALL, id: 43 }) });
    await standby.settle();
    assert.equal(await standby.text('#callerName'), 'Ada Lovelace');
    assert.deepEqual(await standby.invokes('standby_call_taken'), [{ callId: '42' }]);
    assert.equal(new URL(standby.page.url()).searchParams.get('data'), JSON.stringify(LIFECYCLE_CALL));
    assert.deepEqual(await standby.problems(), NO_PROBLEMS);
  } finally {
    await standby.close();
  }
});

for (const [name, payload] of [
  ['a record that does not parse', { call_id: '42', data: '{"id": 42,' }],
  ['a record that is not text', { call_id: '42', data: { id: 42 } }],
  ['no call id', { data: JSON.stringify(LIFECYCLE_CALL) }],
  ['no payload', null],
]) {
  test(`${name}: the page stays idle and does not answer, so the host loads the address`, async () => {
    const standby = await open({ data: null });
    try {
      await standby.emit('standby-call', payload);
      await standby.run(1000);
      assert.equal(await standby.text('#callerName'), 'Unknown caller');
      assert.deepEqual(await standby.invokes('standby_call_taken'), []);
      assert.deepEqual(await standby.invokes('get_call_state'), []);
    } finally {
      await standby.close();
    }
  });
}
