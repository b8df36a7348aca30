import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NO_PROBLEMS, SETTINGS, openPage, problemsOf, seriousAxeViolations, useBrowser } from './harness.mjs';

// The contact-lookup page against the stubbed bridge. Each command answers from a queue of its own
// (`queue`), so one test can script a failure and then a success; what is not queued answers from
// the stub's fixed `answers`.
const shared = useBrowser();
const fontHost = { allowedOutside: [SETTINGS.font_css_host] };

function installQueues() {
  const original = window.quendal.invoke;
  window.__queues = {};
  window.__held = [];
  window.quendal.invoke = (command, args = {}) => {
    const queue = window.__queues[command];
    if (!queue || queue.length === 0) return original(command, args);
    window.__quendalStub.calls.push({ method: 'invoke', args: [command, JSON.parse(JSON.stringify(args))] });
    const next = queue.shift();
    if (next.hold) return new Promise((resolve, reject) => window.__held.push({ command, resolve, reject }));
    return 'error' in next ? Promise.reject(next.error) : Promise.resolve(next.value);
  };
}

async function open(answers = {}) {
  const opened = await openPage(shared.browser, shared.servers[0], '/search.html', {
    stub: { answers, label: 'search' },
    viewport: { width: 350, height: 440 },
    beforeGoto: (page) => page.addInitScript(installQueues),
  });
  const { page } = opened;
  await page.waitForFunction(() => window.__queues !== undefined && document.readyState === 'complete');
  return {
    ...opened,
    queue: (command, ...answers) =>
      page.evaluate(([c, a]) => (window.__queues[c] = (window.__queues[c] || []).concat(a)), [command, answers]),
    invokes: async (command) =>
      (await opened.calls()).filter((c) => c.method === 'invoke' && c.args[0] === command).map((c) => c.args[1]),
    shellOpens: async () => (await opened.calls()).filter((c) => c.method === 'shell.open').map((c) => c.args[0]),
    results: () => page.innerText('#resultsArea'),
    search: async (text) => {
      await page.fill('#searchInput', text);
      await page.press('#searchInput', 'Enter');
    },
  };
}

async function withLookup(answers, body) {
  const lookup = await open(answers);
  try {
    await body(lookup);
  } finally {
    await lookup.close();
  }
}

const reply = (value) => ({ value: JSON.stringify(value) });

const FIELDS = [
  { id: 1, name: 'Contact', display_name: 'Full name' },
  { id: 2, name: 'Phone', is_phone: true },
  { id: 3, name: 'Work Email' },
  { id: 4, name: 'Website' },
  { id: 5, name: 'Notes' },
  { id: 6, name: 'Salesforce', integration: { id: 'sf', display_name: 'Salesforce' } },
  { id: 7, name: 'Account', display_name: 'Account', integration: { id: 'hs', display_name: 'HubSpot' } },
];

const ANNA = {
  id: 42,
  fields: [
    { name: 'Contact', value: 'Anna Berg' },
    { name: 'Company', value: 'Berg AB' },
    { name: 'Phone', value: '+46 70 123 45 67', is_phone: true },
    { name: 'Work Email', display_name: 'E-mail', value: 'anna@berg.test' },
    { name: 'Secret', value: 'hidden', show_in_fields: false },
    { name: 'Website', value: 'https://berg.test' },
    { name: 'Notes', value: 'fifth row' },
    { name: 'Zero', value: 0 },
  ],
  links: [
    { name: 'Salesforce', initials: 'SF', url: 'https://crm.test/c/42?a=1&b=2' },
    { name: 'Zendesk', url: '' },
  ],
};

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
    assert.deepEqual(await seriousAxeViolations(page, { allowed: PART_COLOURS }), []);
  });
});

// Colours the product's design fixes for these texts; axe-core's contrast rule is not ours to settle
// there.
const PART_COLOURS = [
  { id: 'color-contrast', selector: '.lookup-screen, .lookup-screen *' },
  { id: 'color-contrast', selector: '.state-box, .state-box *' },
  { id: 'color-contrast', selector: '.card-company' },
  { id: 'color-contrast', selector: '#addContactBtn' },
  { id: 'color-contrast', selector: '.branding, .branding *' },
  { id: 'color-contrast', selector: '.form-msg' },
];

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
    assert.deepEqual(await seriousAxeViolations(page, { allowed: PART_COLOURS }), []);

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
    assert.deepEqual(await seriousAxeViolations(page, { allowed: PART_COLOURS }), []);

    await lookup.queue('search_contacts', reply({}));
    await lookup.search('nobody');
    await page.waitForFunction(() => document.querySelector('.state-line')?.textContent.includes('nobody'));
    assert.equal(await page.innerText('.state-line'), 'No records found for "nobody"');
    assert.equal(await page.locator('#resultsArea .link-btn').count(), 0);
  });
});

// What the no-match shortcut fills in, by query and field list.
const PREFILL_CASES = [
  ['a formatted number fills the first phone field as typed', '+1 (555) 000-1111', FIELDS, { Phone: '+1 (555) 000-1111' }],
  ['six digits and an @ fill the first e-mail field', 'a123456@b.test', FIELDS, { 'Work Email': 'a123456@b.test' }],
  ['six digits without @ fill a name field', '123456', FIELDS, { Contact: '123456' }],
  ['a name fills the first field named name or contact', 'Anna Berg', FIELDS, { Contact: 'Anna Berg' }],
  [
    'a name with no name field lands in the first text input',
    'Anna Berg',
    [{ id: 1, name: 'Phone', is_phone: true }, { id: 2, name: 'City' }, { id: 3, name: 'Notes' }],
    { City: 'Anna Berg' },
  ],
  ['a phone guess with no phone field is dropped', '5550001111', [{ id: 1, name: 'City' }], {}],
  ['an e-mail guess with no e-mail field is dropped', 'a@b.test', [{ id: 1, name: 'City' }], {}],
  ['a name guess with no text input is dropped', 'Anna', [{ id: 1, name: 'Mobile', is_phone: true }], {}],
];

for (const [name, query, fields, filled] of PREFILL_CASES) {
  test(`prefill: ${name}`, async () => {
    await withLookup({ 'invoke:get_integration_fields': reply({ fields }) }, async (lookup) => {
      const { page } = lookup;
      await lookup.queue('search_contacts', reply({ contacts: [] }));
      await lookup.search(query);
      await page.click('.add-query-btn');
      await page.waitForSelector('#formBody input');
      assert.equal(await page.innerText('#formTitle'), 'Add contact');
      const values = await page.$$eval('#formBody input', (inputs) =>
        Object.fromEntries(inputs.filter((i) => i.value !== '').map((i) => [i.dataset.fieldName, i.value])),
      );
      assert.deepEqual(values, filled);
    });
  });
}

test('the form leaves out integration fields, types its inputs and labels them in capitals', async () => {
  await withLookup({ 'invoke:get_integration_fields': reply({ fields: FIELDS }) }, async (lookup) => {
    const { page } = lookup;
    await page.click('#addContactBtn');
    await page.waitForSelector('#formBody input');
    const inputs = await page.$$eval('#formBody input', (list) =>
      list.map((i) => [i.dataset.fieldName, i.dataset.fieldId, i.type, i.labels[0].textContent, i.value]),
    );
    assert.deepEqual(inputs, [
      ['Contact', '1', 'text', 'FULL NAME', ''],
      ['Phone', '2', 'tel', 'PHONE', ''],
      ['Work Email', '3', 'email', 'WORK EMAIL', ''],
      ['Website', '4', 'url', 'WEBSITE', ''],
      ['Notes', '5', 'text', 'NOTES', ''],
      ['Account', '7', 'text', 'ACCOUNT · HubSpot', ''],
    ]);
    assert.ok(await page.isVisible('#formSaveBtn'));
    assert.equal(await page.evaluate(() => document.activeElement.dataset.fieldName), 'Contact');
    assert.deepEqual(await seriousAxeViolations(page, { allowed: PART_COLOURS }), []);
  });
});

test('adding sends only the filled fields with a null id; an all-blank add sends nothing', async () => {
  await withLookup({ 'invoke:get_integration_fields': reply({ fields: FIELDS }) }, async (lookup) => {
    const { page } = lookup;
    await page.click('#addContactBtn');
    await page.waitForSelector('#formBody input');
    await page.fill('#formBody input[data-field-name="Notes"]', '   ');
    await page.click('#formSaveBtn');
    assert.equal(await page.innerText('#formMsg'), 'Please fill at least one field.');
    assert.ok(await page.$eval('#formMsg', (m) => m.classList.contains('is-error')));
    assert.deepEqual(await lookup.invokes('save_contact'), []);

    await page.fill('#formBody input[data-field-name="Phone"]', ' 555 ');
    await page.fill('#formBody input[data-field-name="Contact"]', 'Bo');
    await lookup.queue('save_contact', { hold: true });
    await page.click('#formSaveBtn');
    await page.waitForFunction(() => window.__held.length === 1);
    assert.equal(await page.isDisabled('#formSaveBtn'), true);
    assert.equal(await page.innerText('#formMsg'), 'Saving...');
    assert.deepEqual(await lookup.invokes('save_contact'), [{ payload: '{"id":null,"fields":{"Contact":"Bo","Phone":"555"}}' }]);
  });
});

test('editing fills the form from all the contact fields and sends emptied fields with the id', async () => {
  await withLookup({ 'invoke:get_integration_fields': reply({ fields: FIELDS }) }, async (lookup) => {
    const { page } = lookup;
    const contact = { ...ANNA, id: 'c-42', fields: [...ANNA.fields, { name: 'Notes', value: 'later wins' }] };
    await lookup.queue('search_contacts', reply({ contacts: [contact] }));
    await lookup.search('anna');
    await page.click('.card .edit-btn');
    await page.waitForSelector('#formBody input');
    assert.equal(await page.innerText('#formTitle'), 'Edit contact');
    const values = await page.$$eval('#formBody input', (list) => list.map((i) => [i.dataset.fieldName, i.value]));
    assert.deepEqual(values, [
      ['Contact', 'Anna Berg'],
      ['Phone', '+46 70 123 45 67'],
      ['Work Email', 'anna@berg.test'],
      ['Website', 'https://berg.test'],
      ['Notes', 'later wins'],
      ['Account', ''],
    ]);
    for (const input of await page.$$('#formBody input')) await input.fill('');
    await lookup.queue('save_contact', { hold: true });
    await page.click('#formSaveBtn');
    await page.waitForFunction(() => window.__held.length === 1);
    assert.deepEqual(await lookup.invokes('save_contact'), [
      {
        payload:
          '{"id":"c-42","fields":{"Contact":"","Phone":"","Work Email":"","Website":"","Notes":"","Account":""}}',
      },
    ]);
  });
});

test('a numeric contact id goes back as a number, and the form keeps field names that look like numbers in order', async () => {
  const fields = [{ id: 1, name: 'b' }, { id: 2, name: '2' }, { id: 3, name: 'a' }];
  await withLookup({ 'invoke:get_integration_fields': reply({ fields }) }, async (lookup) => {
    const { page } = lookup;
    await lookup.queue('search_contacts', reply({ contacts: [{ id: 7, name: 'N', fields: [{ name: 'b', value: 'x' }] }] }));
    await lookup.search('n');
    await page.click('.card .edit-btn');
    await page.waitForSelector('#formBody input');
    await lookup.queue('save_contact', { hold: true });
    await page.click('#formSaveBtn');
    await page.waitForFunction(() => window.__held.length === 1);
    assert.deepEqual(await lookup.invokes('save_contact'), [{ payload: '{"id":7,"fields":{"b":"x","2":"","a":""}}' }]);
  });
});

test('after a save the form closes, an empty search box takes the first saved value and the search runs again', async () => {
  await withLookup({ 'invoke:get_integration_fields': reply({ fields: FIELDS }) }, async (lookup) => {
    const { page } = lookup;
    await page.click('#addContactBtn');
    await page.waitForSelector('#formBody input');
    await page.fill('#formBody input[data-field-name="Contact"]', 'B');
    await page.fill('#formBody input[data-field-name="Phone"]', '5550001111');
    await lookup.queue('save_contact', reply({ action: 'created' }));
    await lookup.queue('search_contacts', reply({ contacts: [{ name: 'Bo' }] }));
    await page.click('#formSaveBtn');
    await page.waitForFunction(() => document.getElementById('formMsg').textContent === 'Created, refreshing...');
    assert.ok(await page.$eval('#formMsg', (m) => m.classList.contains('is-success')));
    await page.waitForSelector('.card');
    assert.ok(await page.isHidden('#formOverlay'));
    assert.equal(await page.inputValue('#searchInput'), '5550001111');
    assert.deepEqual(await lookup.invokes('search_contacts'), [{ query: '5550001111' }]);
  });
});

test('after an update with one-character values only, the empty search box stays empty and nothing is searched', async () => {
  await withLookup({ 'invoke:get_integration_fields': reply({ fields: FIELDS }) }, async (lookup) => {
    const { page } = lookup;
    await page.click('#addContactBtn');
    await page.waitForSelector('#formBody input');
    await page.fill('#formBody input[data-field-name="Contact"]', 'B');
    await lookup.queue('save_contact', reply({ action: 'merged' }));
    await page.click('#formSaveBtn');
    await page.waitForFunction(() => document.getElementById('formMsg').textContent === 'Updated, refreshing...');
    await page.waitForSelector('#formOverlay.hidden', { state: 'attached' });
    assert.equal(await page.inputValue('#searchInput'), '');
    assert.deepEqual(await lookup.invokes('search_contacts'), []);
  });
});

test('a save that the search box already names refreshes that search', async () => {
  await withLookup({ 'invoke:get_integration_fields': reply({ fields: FIELDS }) }, async (lookup) => {
    const { page } = lookup;
    await lookup.queue('search_contacts', reply({ contacts: [ANNA] }), reply({ contacts: [ANNA, { name: 'Anna Two' }] }));
    await lookup.search('anna');
    await page.click('.card .edit-btn');
    await page.waitForSelector('#formBody input');
    await lookup.queue('save_contact', reply({}));
    await page.click('#formSaveBtn');
    await page.waitForFunction(() => document.querySelectorAll('.card').length === 2);
    assert.deepEqual(await lookup.invokes('search_contacts'), [{ query: 'anna' }, { query: 'anna' }]);
  });
});

for (const [name, answer, shown] of [
  ['a rejection', { error: 'Save failed (201): {"ok":true}' }, 'Save failed: Save failed (201): {"ok":true}'],
  ['a body that is not JSON', { value: 'OK' }, /^Save failed: Unexpected token 'O'/],
  ['no session', { error: 'Not logged in' }, 'Save failed: Not logged in'],
]) {
  test(`a save answered with ${name} shows the failure and enables Save again`, async () => {
    await withLookup({ 'invoke:get_integration_fields': reply({ fields: FIELDS }) }, async (lookup) => {
      const { page } = lookup;
      await page.click('#addContactBtn');
      await page.waitForSelector('#formBody input');
      await page.fill('#formBody input[data-field-name="Contact"]', 'Bo');
      await lookup.queue('save_contact', answer);
      await page.click('#formSaveBtn');
      await page.waitForFunction(() => document.getElementById('formMsg').textContent.startsWith('Save failed'));
      const text = await page.innerText('#formMsg');
      if (shown instanceof RegExp) assert.match(text, shown);
      else assert.equal(text, shown);
      assert.ok(await page.$eval('#formMsg', (m) => m.classList.contains('is-error')));
      assert.equal(await page.isEnabled('#formSaveBtn'), true);
      assert.ok(await page.isVisible('#formOverlay'));
    });
  });
}

test('a failed field load shows its text, keeps Save, and the next opening asks again; a success is kept', async () => {
  await withLookup({}, async (lookup) => {
    const { page } = lookup;
    await lookup.queue(
      'get_integration_fields',
      { error: 'Fields fetch failed (401): denied' },
      { value: 'not json' },
      reply({ fields: [{ id: 1, name: 'Contact' }] }),
    );
    await page.click('#addContactBtn');
    await page.waitForFunction(() => document.getElementById('formBody').textContent.startsWith('Failed'));
    assert.equal(await page.innerText('#formBody'), 'Failed to load fields: Fields fetch failed (401): denied');
    assert.ok(await page.isVisible('#formSaveBtn'));
    await page.click('#formCancelBtn');
    assert.ok(await page.isHidden('#formOverlay'));

    await page.click('#addContactBtn');
    await page.waitForFunction(() => /^Failed to load fields: Unexpected token/.test(document.getElementById('formBody').textContent));
    await page.click('#formCloseBtn');

    await page.click('#addContactBtn');
    await page.waitForSelector('#formBody input');
    await page.click('#formCancelBtn');
    await page.click('#addContactBtn');
    await page.waitForSelector('#formBody input');
    assert.equal((await lookup.invokes('get_integration_fields')).length, 3);
  });
});

for (const [name, fields] of [
  ['only integration fields', [{ id: 6, name: 'Salesforce', integration: { id: 'sf', display_name: 'Salesforce' } }]],
  ['a fields value that is not a list', 'none'],
]) {
  test(`a company with ${name} gets the no-fields state with Save hidden, kept for the next opening`, async () => {
    await withLookup({ 'invoke:get_integration_fields': reply({ fields }) }, async (lookup) => {
      const { page } = lookup;
      await page.click('#addContactBtn');
      await page.waitForSelector('#formBody .portal-link');
      assert.equal(
        await page.innerText('#formBody'),
        'No editable fields are configured for your company.\n' +
          "Contact fields are set up on your company's Integrations page in the admin portal.\n" +
          'Open the admin portal',
      );
      assert.ok(await page.isHidden('#formSaveBtn'));
      await page.click('#formBody .portal-link');
      await page.waitForFunction(() => window.__quendalStub.calls.some((c) => c.method === 'shell.open'));
      assert.deepEqual(await lookup.shellOpens(), [`https://${SETTINGS.settings_portal_host}/`]);
      await page.click('#formCancelBtn');
      await page.click('#addContactBtn');
      await page.waitForSelector('#formBody .portal-link');
      assert.equal((await lookup.invokes('get_integration_fields')).length, 1);
    });
  });
}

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
