// The lookup panel opened for a number (a missed call's Look up): it searches the number at once;
// an address without one, or with a blank one, waits for the user.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { NO_PROBLEMS, problemsOf } from './harness.mjs';
import { ANNA, fontHost, reply, useLookup } from './search_page.mjs';

const { withLookup } = useLookup();

test('opened for a number, the lookup searches it and shows the match', async () => {
  const answers = { 'invoke:search_contacts': reply({ contacts: [ANNA], default_links: [] }) };
  await withLookup(
    answers,
    async (lookup) => {
      const { page } = lookup;
      await page.waitForFunction(() => document.getElementById('resultsArea').innerText.includes('Anna Berg'));
      assert.deepEqual(await lookup.invokes('search_contacts'), [{ query: '+44 1632 960001' }]);
      assert.equal(await page.inputValue('#searchInput'), '+44 1632 960001');
      assert.match(await lookup.results(), /Anna Berg/);
      assert.deepEqual(await problemsOf(lookup, fontHost), NO_PROBLEMS);
      assert.deepEqual(await seriousAxeViolations(page), []);
    },
    '/search.html?query=%2B44%201632%20960001',
  );
});

for (const [name, path] of [
  ['no query', '/search.html'],
  ['a blank query', '/search.html?query=%20%20'],
]) {
  test(`opened with ${name}, the lookup searches nothing`, async () => {
    await withLookup(
      {},
      async (lookup) => {
        assert.deepEqual(await lookup.invokes('search_contacts'), []);
        assert.equal(await lookup.page.inputValue('#searchInput'), '');
      },
      path,
    );
  });
}
