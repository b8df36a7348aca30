// The lookup page's form: what the no-match shortcut fills in, and how the form is built.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { FIELDS, reply, useLookup } from './search_page.mjs';

const { withLookup } = useLookup();

// What the no-match shortcut fills in, by query and field list.
const PREFILL_CASES = [
  [
    'a formatted number fills the first phone field as typed',
    '+1 (555) 000-1111',
    FIELDS,
    { Phone: '+1 (555) 000-1111' },
  ],
  ['six digits and an @ fill the first e-mail field', 'a123456@b.test', FIELDS, { 'Work Email': 'a123456@b.test' }],
  ['six digits without @ fill a name field', '123456', FIELDS, { Contact: '123456' }],
  ['a name fills the first field named name or contact', 'Anna Berg', FIELDS, { Contact: 'Anna Berg' }],
  [
    'a name with no name field lands in the first text input',
    'Anna Berg',
    [
      { id: 1, name: 'Phone', is_phone: true },
      { id: 2, name: 'City' },
      { id: 3, name: 'Notes' },
    ],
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
    assert.deepEqual(await seriousAxeViolations(page), []);
  });
});
