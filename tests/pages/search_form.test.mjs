// The lookup page's form: add and edit payloads, saving and refreshing, the field list's loads.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { SETTINGS } from './harness.mjs';
import { ANNA, FIELDS, reply, useLookup } from './search_page.mjs';

const { withLookup } = useLookup();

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
    assert.deepEqual(await lookup.invokes('save_contact'), [
      { payload: '{"id":null,"fields":{"Contact":"Bo","Phone":"555"}}' },
    ]);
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
  const fields = [
    { id: 1, name: 'b' },
    { id: 2, name: '2' },
    { id: 3, name: 'a' },
  ];
  await withLookup({ 'invoke:get_integration_fields': reply({ fields }) }, async (lookup) => {
    const { page } = lookup;
    await lookup.queue(
      'search_contacts',
      reply({ contacts: [{ id: 7, name: 'N', fields: [{ name: 'b', value: 'x' }] }] }),
    );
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
    await lookup.queue(
      'search_contacts',
      reply({ contacts: [ANNA] }),
      reply({ contacts: [ANNA, { name: 'Anna Two' }] }),
    );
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
    await page.waitForFunction(() =>
      /^Failed to load fields: Unexpected token/.test(document.getElementById('formBody').textContent),
    );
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
