// The lookup page's search: its failures, a blank query, a running search and the no-match state.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { reply, useLookup } from './search_page.mjs';

const { withLookup } = useLookup();

const SESSION_EXPIRED = 'Session expired, please restart the app to log in again.';
for (const [name, answer, shown] of [
  ['no session', { error: 'Not logged in' }, 'Error: Not logged in'],
  ['a refused token', { error: SESSION_EXPIRED }, 'Error: ' + SESSION_EXPIRED],
  ['another status', { error: 'Search failed (500): <b>oops</b>' }, 'Error: Search failed (500): <b>oops</b>'],
  ['no answer', { error: 'Search failed: Connection refused' }, 'Error: Search failed: Connection refused'],
  ['an empty body', { value: '' }, 'Error: Unexpected end of JSON input'],
  ['a body that is not JSON', { value: '<html>' }, /^Error: Unexpected token '<'/],
  ['an empty rejection', { error: '' }, 'Error: Unknown error'],
]) {
  test(`a search with ${name} shows the error line`, async () => {
    await withLookup({}, async (lookup) => {
      await lookup.queue('search_contacts', answer);
      await lookup.search('anna');
      await lookup.page.waitForSelector('.error-line');
      const text = await lookup.results();
      if (shown instanceof RegExp) assert.match(text, shown);
      else assert.equal(text, shown);
      assert.equal(await lookup.page.isEnabled('#searchBtn'), true);
    });
  });
}

test('a blank query does nothing, and the button is disabled while a search runs', async () => {
  await withLookup({}, async (lookup) => {
    const { page } = lookup;
    await lookup.search('   ');
    await page.click('#searchBtn');
    assert.deepEqual(await lookup.invokes('search_contacts'), []);
    assert.equal(await lookup.results(), '🔍\nFind a contact by phone, email or name.');

    await lookup.queue('search_contacts', { hold: true });
    await page.fill('#searchInput', 'anna');
    await page.click('#searchBtn');
    await page.waitForFunction(() => window.__held.length === 1);
    assert.equal(await page.isDisabled('#searchBtn'), true);
    assert.equal(await lookup.results(), 'Searching...');
    await page.evaluate(() => window.__held[0].resolve(JSON.stringify({ contacts: [{ name: 'Anna' }] })));
    await page.waitForSelector('.card');
    assert.equal(await page.isEnabled('#searchBtn'), true);
  });
});

test('no match names the tried forms, offers the query and shows only the default links that have an address', async () => {
  await withLookup({}, async (lookup) => {
    const { page } = lookup;
    await lookup.queue(
      'search_contacts',
      reply({
        contacts: [],
        attempted: ['+15550001111', '5550001111'],
        default_links: [{ name: 'Create in CRM', url: 'https://crm.test/new' }, { name: 'Nothing' }],
      }),
    );
    await lookup.search('555 000 1111');
    await page.waitForSelector('.add-query-btn');
    assert.equal(
      await page.innerText('.state-line'),
      'No records found for "555 000 1111" (searched: +15550001111, 5550001111)',
    );
    assert.equal(await page.innerText('.add-query-btn'), '+ Add "555 000 1111" as a new contact');
    assert.deepEqual(await page.locator('#resultsArea .link-btn').allInnerTexts(), ['Cr']);
    await page.click('#resultsArea .link-btn');
    await page.waitForFunction(() => window.__quendalStub.calls.some((c) => c.method === 'shell.open'));
    assert.deepEqual(await lookup.shellOpens(), ['https://crm.test/new']);
    assert.deepEqual(await seriousAxeViolations(page), []);

    await lookup.queue('search_contacts', reply({}));
    await lookup.search('nobody');
    await page.waitForFunction(() => document.querySelector('.state-line')?.textContent.includes('nobody'));
    assert.equal(await page.innerText('.state-line'), 'No records found for "nobody"');
    assert.equal(await page.locator('#resultsArea .link-btn').count(), 0);
  });
});
