// The lookup page: its header and buttons, contact cards and their links, and service text.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { NO_PROBLEMS, SETTINGS, openPage, problemsOf } from './harness.mjs';
import { ANNA, fontHost, reply, useLookup } from './search_page.mjs';

const { shared, withLookup } = useLookup();

test('the page opens with its header, search box focused and the initial text, without problems', async () => {
  await withLookup({}, async ({ page, ...lookup }) => {
    assert.equal(await page.title(), 'Quendal');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'searchInput');
    assert.equal(await page.getAttribute('#searchInput', 'placeholder'), 'Phone, email or name');
    assert.equal(await lookup.results(), '🔍\nFind a contact by phone, email or name.');
    assert.equal(await page.textContent('.lookup-title'), 'Quendal · Lookup');
    assert.equal(await page.getAttribute('header', 'data-drag-region'), '');
    for (const [id, title, name] of [
      ['lookupBtn', 'Lookup', 'Contact lookup'],
      ['settingsBtn', 'Settings', 'Open settings'],
      ['healthBtn', 'Health check', 'Health check'],
      ['closeBtn', 'Close', 'Close'],
    ]) {
      assert.equal(await page.getAttribute('#' + id, 'title'), title, id);
      assert.equal(await page.getAttribute('#' + id, 'aria-label'), name, id);
    }
    assert.ok(await page.isHidden('#formOverlay'));
    // Nothing is searched by itself.
    assert.deepEqual(await lookup.invokes('search_contacts'), []);
    assert.deepEqual(await problemsOf({ ...lookup, page }, fontHost), NO_PROBLEMS);
    assert.deepEqual(await seriousAxeViolations(page), []);
  });
});

test('a search shows one card per contact with name, company, four rows and its links', async () => {
  await withLookup({}, async (lookup) => {
    const { page } = lookup;
    const other = { fields: [{ name: 'First Name', value: 'Bo' }], company: 'Given Co' };
    const nameless = { fields: [{ name: 'Company', value: 'Only Co' }] };
    await lookup.queue('search_contacts', reply({ contacts: [ANNA, other, nameless] }));
    await lookup.search('  anna  ');
    await page.waitForSelector('.card');
    assert.deepEqual(await lookup.invokes('search_contacts'), [{ query: 'anna' }]);
    const cards = page.locator('.card');
    assert.equal(await cards.count(), 3);
    assert.equal(await cards.nth(0).locator('.card-name').innerText(), 'Anna Berg');
    assert.equal(await cards.nth(0).locator('.card-company').innerText(), 'Berg AB');
    // Company and phone rows are listed; "Contact", a hidden field and a zero value are not; four at most.
    const rows = await cards.nth(0).locator('.field-row').allInnerTexts();
    assert.deepEqual(
      rows.map((r) => r.split('\n')),
      [
        ['Company', 'Berg AB'],
        ['Phone', '+46 70 123 45 67'],
        ['E-mail', 'anna@berg.test'],
        ['Website', 'https://berg.test'],
      ],
    );
    assert.equal(await cards.nth(0).locator('.edit-btn').getAttribute('title'), 'Edit this contact');
    const links = cards.nth(0).locator('.link-btn');
    assert.deepEqual(await links.allInnerTexts(), ['SF', 'Ze']);
    assert.equal(await links.nth(1).evaluate((n) => n.classList.contains('is-empty') && n.tagName), 'SPAN');
    assert.equal(await cards.nth(1).locator('.card-name').innerText(), 'Bo');
    assert.equal(await cards.nth(1).locator('.card-company').innerText(), 'Given Co');
    assert.equal(await cards.nth(1).locator('.edit-btn').count(), 0);
    assert.equal(await cards.nth(2).locator('.card-name').innerText(), 'Contact');
    assert.equal(await page.isEnabled('#searchBtn'), true);
    assert.deepEqual(await seriousAxeViolations(page), []);

    // A link opens its address, alone, with the system's handler; an empty one does nothing.
    await links.nth(1).click();
    await links.nth(0).click();
    await page.waitForFunction(() => window.__quendalStub.calls.some((c) => c.method === 'shell.open'));
    assert.deepEqual(await lookup.shellOpens(), ['https://crm.test/c/42?a=1&b=2']);
    assert.deepEqual(await lookup.invokes('open_in_new_window'), []);
  });
});

test('the page ignores the link-open setting and opens links through the shell even when it says window', async () => {
  await withLookup({ 'invoke:get_settings': reply({ link_open_mode: 'window' }) }, async (lookup) => {
    await lookup.queue('search_contacts', reply({ contacts: [ANNA] }));
    await lookup.search('anna');
    await lookup.page.click('.card .link-btn >> nth=0');
    await lookup.page.waitForFunction(() => window.__quendalStub.calls.some((c) => c.method === 'shell.open'));
    assert.deepEqual(await lookup.shellOpens(), ['https://crm.test/c/42?a=1&b=2']);
    assert.deepEqual(await lookup.invokes('open_in_new_window'), []);
    assert.deepEqual(await lookup.invokes('get_settings'), []);
  });
});

test('markup in service data is shown as text and never parsed', async () => {
  const evil = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
  await withLookup(
    {
      'invoke:get_integration_fields': reply({
        fields: [{ id: '<i>1</i>', name: 'Contact', display_name: evil, integration: { id: 1, display_name: evil } }],
      }),
    },
    async (lookup) => {
      const { page } = lookup;
      await lookup.queue(
        'search_contacts',
        reply({
          contacts: [
            {
              id: 1,
              name: evil,
              company: evil,
              fields: [{ name: 'Notes', display_name: evil, value: evil }],
              links: [{ name: evil, initials: '<u>', url: 'https://crm.test/' }],
            },
          ],
        }),
      );
      await lookup.search('x');
      await page.waitForSelector('.card');
      assert.equal(await page.innerText('.card-name'), evil);
      assert.equal(await page.innerText('.card-company'), evil);
      assert.equal(await page.locator('.card .link-btn').innerText(), '<u>');
      assert.equal(await page.locator('.card .link-btn').getAttribute('title'), evil);
      await page.click('.card .edit-btn');
      await page.waitForSelector('#formBody input');
      assert.equal(await page.locator('#formBody label').innerText(), evil.toUpperCase() + ' · ' + evil);
      await lookup.queue('search_contacts', reply({ contacts: [], attempted: [evil] }));
      await page.click('#formCancelBtn');
      await lookup.search(evil);
      await page.waitForSelector('.add-query-btn');
      assert.equal(await page.innerText('.state-line'), `No records found for "${evil}" (searched: ${evil})`);
      assert.equal(await page.locator('#resultsArea img, #resultsArea b, #resultsArea u, #formBody b').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.deepEqual(await problemsOf(lookup, fontHost), NO_PROBLEMS);
    },
  );
});

test('the header buttons close the window, switch to settings and open the health check; branding opens the maker site', async () => {
  await withLookup({}, async (lookup) => {
    const { page } = lookup;
    const before = page.url();
    await page.click('#settingsBtn');
    await page.click('#healthBtn');
    await page.click('#brandingLink');
    await page.click('#lookupBtn');
    await page.click('#closeBtn');
    await page.waitForFunction(() => window.__quendalStub.calls.some((c) => c.method === 'window.close'));
    assert.deepEqual(await lookup.invokes('open_panel'), [{ screen: 'settings' }]);
    assert.deepEqual(await lookup.invokes('open_diagnostics_window'), [{}]);
    assert.deepEqual(await lookup.shellOpens(), [`https://${SETTINGS.maker_site_host}/`]);
    assert.equal(page.url(), before);
  });
});

test('failing Settings and Health commands only reach the console', async () => {
  await withLookup(
    { 'invoke:open_panel': { error: 'nope' }, 'invoke:open_diagnostics_window': { error: 'Not available yet' } },
    async (lookup) => {
      const { page } = lookup;
      await page.click('#settingsBtn');
      await page.click('#healthBtn');
      await page.waitForFunction(() => window.__quendalStub.calls.filter((c) => c.method === 'invoke').length === 2);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.equal(lookup.problems.consoleErrors.length, 2);
      assert.equal(await lookup.results(), '🔍\nFind a contact by phone, email or name.');
    },
  );
});

test('without the shell facility a link opens a new browsing context of the page', async () => {
  const opened = await openPage(shared.browser, shared.servers[0], '/search.html', {
    stub: { omit: ['shell'], answers: { 'invoke:search_contacts': reply({ contacts: [ANNA] }) } },
    viewport: { width: 350, height: 440 },
  });
  try {
    const { page } = opened;
    await page.fill('#searchInput', 'anna');
    await page.press('#searchInput', 'Enter');
    await page.waitForSelector('.card');
    const popup = opened.context.waitForEvent('page');
    await page.click('.card .link-btn >> nth=0');
    await popup;
    const asked = () => opened.problems.outsideRequests.includes('https://crm.test/c/42?a=1&b=2');
    for (let i = 0; i < 200 && !asked(); i++) await new Promise((resolve) => setTimeout(resolve, 50));
    assert.ok(asked(), opened.problems.outsideRequests.join(' '));
    assert.equal(page.url().endsWith('/search.html'), true);
  } finally {
    await opened.close();
  }
});
