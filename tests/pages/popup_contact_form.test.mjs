// The popup's contact form: add, edit and link payloads, the field list, the search, failures, and the
// refresh of the card after a save.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { axeFindings, CONTACT, LIFECYCLE_CALL, popupSuite } from './popup_page.mjs';

const { withPopup } = popupSuite();

const CALLER = { ...LIFECYCLE_CALL, remote_number: '15551234567' };

const FIELDS = {
  fields: [
    { id: 1, name: 'Contact', display_name: 'Full name', is_phone: false },
    { id: 2, name: 'Company', is_phone: false, integration: { id: 9, display_name: 'Acme CRM' } },
    { id: 3, name: 'Phone', display_name: 'Phone', is_phone: true },
    { id: 4, name: 'Mobile', is_phone: true },
    { id: 5, name: 'Email', is_phone: false },
    { id: 6, name: 'Website', is_phone: false },
    { id: 7, name: 'Acme CRM', integration: { id: 9, display_name: 'Acme CRM' } },
  ],
};

const GEOMETRY = {
  'window.innerSize': { value: { width: 350, height: 248 } },
  'window.scaleFactor': { value: 1 },
  'window.outerPosition': { value: { x: 1500, y: 800 } },
};

const formRows = (page) =>
  page.$$eval('#contactFormBody .cf-row', (rows) =>
    rows.map((row) => {
      const input = row.querySelector('input');
      return [row.querySelector('label').textContent, input.type, input.name, input.dataset.fieldId, input.value];
    }),
  );

const payloads = async (popup) => (await popup.invokes('save_contact')).map((args) => args.payload);

async function addForm(popup) {
  await popup.page.click('#noRecordMsg .add-contact-btn');
  await popup.settle();
}

test('+ Add opens the add form: editable fields only, typed inputs, the caller number in the first phone field', async () => {
  const answers = {
    ...GEOMETRY,
    get_integration_fields: { value: JSON.stringify(FIELDS) },
    save_contact: { hold: true },
  };
  await withPopup({ data: CALLER, answers }, async (popup) => {
    await addForm(popup);
    assert.equal(await popup.text('#contactFormTitle'), 'Add contact');
    assert.deepEqual(await popup.invokes('window.setSize'), [{ width: 700, height: 248 }]);
    assert.deepEqual(await popup.invokes('window.setPosition'), [{ x: 1150, y: 800 }]);
    assert.deepEqual(await formRows(popup.page), [
      ['FULL NAME', 'text', 'Contact', '1', ''],
      ['COMPANY · Acme CRM', 'text', 'Company', '2', ''],
      ['PHONE', 'tel', 'Phone', '3', '15551234567'],
      ['MOBILE', 'tel', 'Mobile', '4', ''],
      ['EMAIL', 'email', 'Email', '5', ''],
      ['WEBSITE', 'url', 'Website', '6', ''],
    ]);
    assert.equal(await popup.page.$eval('#contactSearchInput', (i) => i.placeholder), 'Search by name, company...');
    assert.equal(await popup.text('.cf-search .cf-label'), 'ASSIGN TO EXISTING CONTACT');
    assert.equal(await popup.text('.cf-divider'), 'or create new');
    // The form's window takes keys while it is open.
    assert.deepEqual(await popup.invokes('window.setFocusable'), [true]);
    assert.deepEqual(await axeFindings(popup, ['#contactFormPanel']), []);
    await popup.screenshot('popup-contact-form.png');

    await popup.page.fill('input[name="Contact"]', '  Ada Lovelace ');
    await popup.page.fill('input[name="Email"]', 'ada@example.test');
    await popup.page.click('#contactFormSaveBtn');
    await popup.settle();
    assert.deepEqual(await payloads(popup), [
      '{"id":null,"fields":{"Contact":"Ada Lovelace","Phone":"15551234567","Email":"ada@example.test"}}',
    ]);
    assert.equal(await popup.text('#contactFormMsg'), 'Saving…');
    assert.ok(await popup.page.$eval('#contactFormSaveBtn', (b) => b.disabled));
    await popup.release('save_contact', { value: '{"action":"created"}' });
    await popup.settle();
    assert.equal(await popup.text('#contactFormMsg'), 'Created, refreshing…');
  });
});

test('a save reports Created or Updated, closes 500 ms later and asks the host to refresh the card', async () => {
  for (const [reply, message] of [
    ['{"action":"created"}', 'Created, refreshing…'],
    ['{"action":"merged"}', 'Updated, refreshing…'],
    ['{}', 'Updated, refreshing…'],
  ]) {
    const answers = {
      ...GEOMETRY,
      get_integration_fields: { value: JSON.stringify(FIELDS) },
      save_contact: { value: reply },
    };
    await withPopup({ data: CALLER, answers }, async (popup) => {
      await addForm(popup);
      await popup.page.click('#contactFormSaveBtn');
      await popup.settle();
      assert.equal(await popup.text('#contactFormMsg'), message);
      assert.equal(await popup.page.$eval('#contactFormMsg', (m) => m.className), 'contact-form-msg ok');
      assert.ok(
        await popup.page.$eval('#contactFormSaveBtn', (b) => b.disabled),
        'Save stays off until the form closes',
      );
      await popup.run(499);
      assert.deepEqual(await popup.invokes('refresh_integration'), []);
      await popup.run(1);
      assert.ok(!(await popup.visible('#contactFormPanel')));
      assert.deepEqual(await popup.invokes('refresh_integration'), [{ callId: '42', phoneNumber: '15551234567' }]);
      assert.deepEqual(await popup.invokes('window.setFocusable'), [true, false]);
      const logs = await popup.logs();
      assert.ok(logs.includes('CONTACT_FORM_OPEN: ok mode=add'));
      assert.ok(logs.includes('CONTACT_FORM_CLOSE: ok'));
      assert.ok(logs.includes('CONTACT_SAVE: refresh_integration triggered'));
      // The refreshed card arrives later as an integration update.
      await popup.emit('integration-update', { call_id: '42', integration: [CONTACT], default_links: [] });
      assert.equal(await popup.text('#callerName .caller-name-text'), 'Grace Hopper');
    });
  }
});

test('the add form with every input empty says so and sends nothing; a failed save shows the host text', async () => {
  const answers = {
    ...GEOMETRY,
    get_integration_fields: { value: JSON.stringify(FIELDS) },
    save_contact: { error: 'Save failed (422): {"error":"duplicate"}' },
  };
  await withPopup({ data: { ...CALLER, remote_number: '' }, answers }, async (popup) => {
    await popup.page.evaluate(async () => (await import('./popup_contact_form.js')).openContactForm(null, {}));
    await popup.settle();
    await popup.page.fill('input[name="Email"]', '   ');
    await popup.page.click('#contactFormSaveBtn');
    await popup.settle();
    assert.equal(await popup.text('#contactFormMsg'), 'Please fill at least one field.');
    assert.equal(await popup.page.$eval('#contactFormMsg', (m) => m.className), 'contact-form-msg err');
    assert.deepEqual(await payloads(popup), []);

    await popup.page.fill('input[name="Email"]', 'x@y.test');
    await popup.page.click('#contactFormSaveBtn');
    await popup.settle();
    assert.equal(await popup.text('#contactFormMsg'), 'Save failed: Save failed (422): {"error":"duplicate"}');
    assert.ok(await popup.page.$eval('#contactFormSaveBtn', (b) => !b.disabled));
    // A reply that is no JSON is no success either.
    await popup.answer('save_contact', { value: 'not json' });
    await popup.page.click('#contactFormSaveBtn');
    await popup.settle();
    assert.match(await popup.text('#contactFormMsg'), /^Save failed: .+/);
    assert.deepEqual(await popup.invokes('refresh_integration'), []);
  });
});

test('✎ opens the edit form filled from the contact; an emptied field is sent empty', async () => {
  const contact = {
    id: 77,
    fields: [
      { name: 'Contact', value: 'Grace Hopper' },
      { name: 'Company', value: 0 },
      { name: 'Phone', value: '5550001111', is_phone: true },
      { name: 'Email', value: 'grace@navy.test' },
    ],
  };
  const data = { ...CALLER, integration: [contact] };
  const answers = {
    ...GEOMETRY,
    get_integration_fields: { value: JSON.stringify(FIELDS) },
    save_contact: { value: '{}' },
  };
  await withPopup({ data, answers }, async (popup) => {
    await popup.page.click('#callerName .edit-contact-btn');
    await popup.settle();
    assert.equal(await popup.text('#contactFormTitle'), 'Edit contact');
    assert.equal(await popup.text('.cf-search .cf-label'), 'ALSO ASSIGN NUMBER TO');
    assert.equal(await popup.text('.cf-divider'), 'or edit below');
    assert.deepEqual(
      (await formRows(popup.page)).map((row) => [row[2], row[4]]),
      [
        ['Contact', 'Grace Hopper'],
        ['Company', '0'],
        ['Phone', '5550001111'],
        ['Mobile', '15551234567'],
        ['Email', 'grace@navy.test'],
        ['Website', ''],
      ],
    );
    await popup.page.fill('input[name="Email"]', '');
    await popup.page.click('#contactFormSaveBtn');
    await popup.settle();
    assert.deepEqual(await payloads(popup), [
      '{"id":77,"fields":{"Contact":"Grace Hopper","Company":"0","Phone":"5550001111","Mobile":"15551234567","Email":"","Website":""}}',
    ]);
    assert.ok((await popup.logs()).includes('CONTACT_FORM_OPEN: ok mode=edit'));
  });
});

test('fields that cannot be edited give the no-fields state: Save off and the admin portal link', async () => {
  for (const answer of [
    { fields: [{ id: 7, name: 'Acme CRM', integration: { id: 9, display_name: 'Acme CRM' } }] },
    { fields: 'not a list' },
    {},
  ]) {
    const answers = { ...GEOMETRY, get_integration_fields: { value: JSON.stringify(answer) } };
    await withPopup({ data: CALLER, answers }, async (popup) => {
      await addForm(popup);
      assert.equal(
        await popup.text('#contactFormBody'),
        'No editable fields are configured for your company.' +
          "Contact fields are set up on your company's Integrations page in the admin portal." +
          'Open the admin portal',
      );
      assert.ok(await popup.page.$eval('#contactFormSaveBtn', (b) => b.disabled));
      await popup.page.click('.cf-portal-link');
      await popup.settle();
      assert.deepEqual(await popup.invokes('shell.open'), ['https://portal.test/']);
    });
  }
});

test('a failed field fetch says so and is tried again at the next opening; the list is then kept', async () => {
  const answers = { ...GEOMETRY, get_integration_fields: { error: 'Fields fetch failed (503): down' } };
  await withPopup({ data: CALLER, answers }, async (popup) => {
    await addForm(popup);
    assert.equal(await popup.text('#contactFormBody'), 'Failed to load fields: Fields fetch failed (503): down');
    await popup.page.click('#contactFormCancelBtn');
    await popup.settle();
    await popup.answer('get_integration_fields', { value: JSON.stringify(FIELDS) });
    await addForm(popup);
    assert.equal((await formRows(popup.page)).length, 6);
    await popup.page.click('#contactFormCloseBtn');
    await popup.settle();
    await addForm(popup);
    assert.equal((await popup.invokes('get_integration_fields')).length, 2);
  });
});

const FOUND = {
  contacts: [
    {
      id: 'a1',
      fields: [
        { name: 'Contact', value: 'Linked Person' },
        { name: 'Phone', value: '5559990000;5551234567', is_phone: true },
      ],
    },
    {
      id: 'a2',
      fields: [
        { name: 'First name', value: 'Bo' },
        { name: 'Company', value: 'Bo Ltd' },
        { name: 'Phone', value: '', is_phone: true },
      ],
    },
    { id: 'a3', fields: [{ name: 'Company', value: 'Only Company' }] },
    { id: 'a4', fields: [{ name: 'Phone', value: '5550001111', is_phone: true }] },
    ...Array.from({ length: 6 }, (_, i) => ({ id: `m${i}`, fields: [{ name: 'Contact', value: `More ${i}` }] })),
  ],
};

const results = (page) =>
  page.$$eval('#contactSearchResults > li', (items) =>
    items.map((item) => [item.textContent, item.querySelector('button') !== null]),
  );

test('the search waits for two characters and 300 ms of quiet, marks linked contacts and shows at most 8', async () => {
  const answers = {
    ...GEOMETRY,
    get_integration_fields: { value: JSON.stringify(FIELDS) },
    search_contacts: { value: JSON.stringify(FOUND) },
  };
  await withPopup({ data: CALLER, answers }, async (popup) => {
    await addForm(popup);
    await popup.page.fill('#contactSearchInput', 'L');
    assert.ok(!(await popup.visible('#contactSearchResults')));
    await popup.page.fill('#contactSearchInput', 'Li');
    assert.deepEqual(await results(popup.page), [['Searching…', false]]);
    await popup.run(200);
    await popup.page.fill('#contactSearchInput', 'Lin');
    await popup.run(299);
    assert.deepEqual(await popup.invokes('search_contacts'), []);
    await popup.run(1);
    assert.deepEqual(await popup.invokes('search_contacts'), [{ query: 'Lin' }]);
    const shown = await results(popup.page);
    assert.equal(shown.length, 8);
    assert.deepEqual(shown.slice(0, 4), [
      ['Linked Person5559990000;5551234567Already linked', false],
      ['Bo · Bo Ltd', true],
      ['Only Company', true],
      ['Contact #a45550001111', true],
    ]);
  });
});

test('linking the number to a found contact: appended, alone in an empty field, or refused', async () => {
  const answers = {
    ...GEOMETRY,
    get_integration_fields: { value: JSON.stringify(FIELDS) },
    search_contacts: { value: JSON.stringify(FOUND) },
    save_contact: { value: '{"action":"updated"}' },
  };
  await withPopup({ data: CALLER, answers }, async (popup) => {
    await addForm(popup);
    await popup.page.fill('#contactSearchInput', 'Bo');
    await popup.run(300);
    await popup.page.click('#contactSearchResults li:nth-child(2) button');
    await popup.settle();
    await popup.page.click('#contactSearchResults li:nth-child(4) button');
    await popup.settle();
    await popup.page.click('#contactSearchResults li:nth-child(3) button');
    await popup.settle();
    assert.deepEqual(await payloads(popup), [
      '{"id":"a2","fields":{"Phone":"5551234567"}}',
      '{"id":"a4","fields":{"Phone":"5550001111;5551234567"}}',
    ]);
    assert.equal(await popup.text('#contactFormMsg'), 'No phone field configured');
    await popup.run(500);
    assert.equal((await popup.invokes('refresh_integration')).length, 2, 'each link refreshes the card');
    assert.ok((await popup.logs()).includes('ASSIGN_EXISTING: refresh triggered'));
  });
});

test('a number already on the contact is not sent again; a failed link shows the host text', async () => {
  const already = { id: 'z', fields: [{ name: 'Phone', value: '5551234567;5550000000', is_phone: true }] };
  const answers = {
    ...GEOMETRY,
    get_integration_fields: { value: JSON.stringify(FIELDS) },
    save_contact: { error: 'Save failed (500): boom' },
  };
  await withPopup({ data: CALLER, answers }, async (popup) => {
    await addForm(popup);
    await popup.page.evaluate(
      async (c) => (await import('./popup_contact_form.js')).assignNumberToExisting(c),
      already,
    );
    assert.equal(await popup.text('#contactFormMsg'), 'Number already on this contact');
    await popup.page.evaluate(async () =>
      (await import('./popup_contact_form.js')).assignNumberToExisting({
        id: 5,
        fields: [{ name: 'Tel', is_phone: true }],
      }),
    );
    await popup.settle();
    assert.equal(await popup.text('#contactFormMsg'), 'Link failed: Save failed (500): boom');
    assert.deepEqual(await payloads(popup), ['{"id":5,"fields":{"Tel":"5551234567"}}']);
    // A contact the service gave no id cannot be changed: nothing is sent for it.
    await popup.page.evaluate(async () =>
      (await import('./popup_contact_form.js')).assignNumberToExisting({ fields: [{ name: 'Tel', is_phone: true }] }),
    );
    assert.equal(await popup.text('#contactFormMsg'), 'Link failed: this contact cannot be edited');
    assert.equal((await payloads(popup)).length, 1);
  });
});

test('a failed search says so and is logged', async () => {
  const answers = {
    ...GEOMETRY,
    get_integration_fields: { value: JSON.stringify(FIELDS) },
    search_contacts: { error: 'Search failed: timeout' },
  };
  await withPopup({ data: CALLER, answers }, async (popup) => {
    await addForm(popup);
    await popup.page.fill('#contactSearchInput', 'Bo');
    await popup.run(300);
    assert.deepEqual(await results(popup.page), [['Search failed', false]]);
    assert.ok((await popup.logs()).includes('CONTACT_SEARCH: error - Search failed: timeout'));
    await popup.answer('search_contacts', { value: '{"contacts":[]}' });
    await popup.page.fill('#contactSearchInput', 'Bob');
    await popup.run(300);
    assert.deepEqual(await results(popup.page), [['No contacts found', false]]);
  });
});

test('opening the form while History is open closes History first; the form does not open while minimised', async () => {
  const answers = {
    ...GEOMETRY,
    get_integration_fields: { value: JSON.stringify(FIELDS) },
    get_caller_history: { value: '{}' },
  };
  await withPopup({ data: CALLER, answers }, async (popup) => {
    await popup.page.click('#historyBtn');
    await popup.settle();
    await addForm(popup);
    assert.ok(!(await popup.visible('#historyPanel')));
    assert.ok(await popup.visible('#contactFormPanel'));
    assert.deepEqual((await popup.invokes('window.setSize')).at(-1), { width: 700, height: 248 });
    await popup.page.click('#contactFormCloseBtn');
    await popup.settle();
    await popup.page.click('#minimizeBtn');
    await popup.settle();
    await popup.page.evaluate(async () => (await import('./popup_contact_form.js')).openContactForm(null, {}));
    await popup.settle();
    assert.ok(!(await popup.visible('#contactFormPanel')));
    assert.equal((await popup.logs()).filter((l) => l.startsWith('CONTACT_FORM_OPEN')).length, 1);
  });
});
