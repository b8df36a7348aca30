// A lookup card's phone numbers get a Call button that dials through the host; the line above the
// results says how it went.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { ANNA, reply, useLookup } from './search_page.mjs';

const { withLookup } = useLookup();

test("a phone field's Call dials its number and says so", async () => {
  await withLookup({}, async (lookup) => {
    const { page } = lookup;
    await lookup.queue('search_contacts', reply({ contacts: [ANNA] }));
    await lookup.queue('dial_number', { value: null });
    await lookup.search('anna');
    await page.waitForSelector('.card');
    const call = page.locator('.card .call-btn');
    assert.equal(await call.count(), 1, 'only the phone field has one');
    assert.equal(await call.getAttribute('aria-label'), 'Call +46 70 123 45 67');
    assert.ok(await page.isHidden('#dialStatus'));
    await call.click();
    await page.waitForFunction(() => document.getElementById('dialStatus').textContent.startsWith('Called'));
    assert.deepEqual(await lookup.invokes('dial_number'), [{ number: '+46 70 123 45 67' }]);
    assert.equal(await page.textContent('#dialStatus'), 'Called +46 70 123 45 67.');
    assert.deepEqual(await seriousAxeViolations(page), []);
  });
});

test('a refused call shows the reason above the results', async () => {
  const refusal = 'Call not placed (400): [Error 110832] Outgoing call to this destination is barred';
  await withLookup({}, async (lookup) => {
    const { page } = lookup;
    await lookup.queue('search_contacts', reply({ contacts: [ANNA] }));
    await lookup.queue('dial_number', { error: refusal });
    await lookup.search('anna');
    await page.click('.card .call-btn');
    await page.waitForSelector('#dialStatus.is-error');
    assert.equal(await page.textContent('#dialStatus'), refusal);
    assert.deepEqual(await seriousAxeViolations(page), []);
  });
});
