// The popup's contact card: fields and links with their carousels, CRM data that arrives after the
// popup appeared, a party change, and service texts that must stay text.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CALLS_LIST_CALL, CONTACT, LIFECYCLE_CALL, fieldRows, linkZone, popupSuite } from './popup_page.mjs';

const { withPopup, open } = popupSuite();

test('seven links page by five with arrows; three fields page by two with an invisible filler row', async () => {
  const links = Array.from({ length: 7 }, (_, i) => ({ name: `link${i + 1}`, url: `https://crm.test/${i + 1}` }));
  const contact = {
    fields: [
      { name: 'Contact', value: 'Alan' },
      { name: 'City', value: 'Wilmslow' },
      { name: 'Role', value: 'Mathematician' },
      { name: 'Team', value: 'Hut 8' },
    ],
    links,
  };
  await withPopup({ data: { ...LIFECYCLE_CALL, integration: [contact] } }, async (popup) => {
    const { page } = popup;
    assert.deepEqual(await linkZone(page), ['link1:LI', 'link2:LI', 'link3:LI', 'link4:LI', 'link5:LI', '►']);
    await page.click('#linksSection .link-arrow');
    assert.deepEqual(await linkZone(page), ['◄', 'link6:LI', 'link7:LI']);
    await page.click('#linksSection .link-arrow');
    assert.equal((await linkZone(page)).length, 6);

    // "Contact" names the caller; the three other fields make two pages.
    assert.equal(await page.textContent('#callerName .caller-name-text'), 'Alan');
    assert.deepEqual(await fieldRows(page), [
      { name: 'City', value: 'Wilmslow', visible: true, arrow: '▲', arrowDisabled: true },
      { name: 'Role', value: 'Mathematician', visible: true, arrow: '▼', arrowDisabled: false },
    ]);
    await page.click('#fieldsSection .field-row:nth-child(2) .field-arrow');
    assert.deepEqual(await fieldRows(page), [
      { name: 'Team', value: 'Hut 8', visible: true, arrow: '▲', arrowDisabled: false },
      { name: '', value: '', visible: false, arrow: '▼', arrowDisabled: true },
    ]);
    // The rows keep their height whatever they show.
    const heights = await page.$$eval('#fieldsSection .field-row', (rows) => rows.map((r) => r.offsetHeight));
    assert.equal(heights[0], heights[1]);
    // The field page is kept for the contact across a re-render.
    await popup.emit('integration-update', { call_id: 42, integration: [{ ...contact, id: 5 }], default_links: [] });
    assert.equal((await fieldRows(page))[0].name, 'Team');
  });
});

test('link tiles: initials, images and tooltips come from the record, as text', async () => {
  const pixel =
    'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
  const contact = {
    fields: [],
    links: [
      { name: 'hubspot', url: 'https://crm.test/h', image_url: pixel },
      { url: 'https://crm.test/anon' },
      { name: 'x', initials: 'Q1', url: 'https://crm.test/q' },
      { name: 'no address', url: '' },
    ],
  };
  await withPopup({ data: { ...LIFECYCLE_CALL, integration: [contact] } }, async (popup) => {
    const tiles = await popup.page.$$eval('#linksSection .link-tile', (items) =>
      items.map((t) => ({ title: t.title, text: t.textContent, alt: t.querySelector('img')?.alt ?? null })),
    );
    assert.deepEqual(tiles, [
      { title: 'hubspot', text: '', alt: 'HU' },
      { title: '??', text: '??', alt: null },
      { title: 'x', text: 'Q1', alt: null },
    ]);
  });
});

test('a link image is drawn only from the record itself or from the host the link leads to', async () => {
  const pixel =
    'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
  const cases = [
    { name: 'own host', url: 'https://crm.test/contact/1', image_url: 'https://crm.test/logo.png', drawn: true },
    { name: 'data image', url: 'https://crm.test/contact/2', image_url: pixel, drawn: true },
    { name: 'other host', url: 'https://crm.test/contact/3', image_url: 'https://tracker.test/p.png', drawn: false },
    { name: 'look-alike', url: 'https://crm.test/4', image_url: 'https://crm.test.tracker.test/p.png', drawn: false },
    { name: 'other port', url: 'https://crm.test/5', image_url: 'https://crm.test:8443/p.png', drawn: false },
    { name: 'plain http', url: 'http://crm.test/6', image_url: 'http://crm.test/p.png', drawn: false },
    { name: 'mail link', url: 'mailto:ada@crm.test', image_url: 'https://crm.test/p.png', drawn: false },
    { name: 'no address', url: 'not a url', image_url: 'https://crm.test/p.png', drawn: false },
    { name: 'data html', url: 'https://crm.test/7', image_url: 'data:text/html,<b>x</b>', drawn: false },
  ];
  const contact = { fields: [], links: cases.map(({ name, url, image_url }) => ({ name, url, image_url })) };
  const popup = await open({ data: { ...LIFECYCLE_CALL, integration: [contact] } });
  try {
    const drawn = [];
    for (let page = 0; page * 5 < cases.length; page++) {
      drawn.push(
        ...(await popup.page.$$eval('#linksSection .link-tile', (tiles) =>
          tiles.map((t) => ({ name: t.title, drawn: t.querySelector('img') !== null })),
        )),
      );
      if (await popup.page.$('#linksSection .link-arrow[title="More"]'))
        await popup.page.click('#linksSection .link-arrow[title="More"]');
    }
    assert.deepEqual(
      drawn,
      cases.map(({ name, drawn }) => ({ name, drawn })),
    );
    // The one image asked for outside is the link's own host's.
    const { outsideRequests } = await popup.problems();
    assert.deepEqual([...new Set(outsideRequests)], ['https://crm.test/logo.png']);
  } finally {
    await popup.close();
  }
});

test('a contact whose fields give no name keeps the name line, with exactly one edit button', async () => {
  const nameless = { id: 3, fields: [{ name: 'Company', value: 'Acme' }] };
  await withPopup({ data: { ...LIFECYCLE_CALL, integration: [nameless, { id: 4, fields: [] }] } }, async (popup) => {
    const { page } = popup;
    assert.equal(await page.textContent('#callerName .caller-name-text'), 'Ada Lovelace');
    assert.equal(await popup.text('#contactCounter'), '1/2');
    await page.click('#nextContact');
    assert.equal(await popup.text('#contactCounter'), '2/2');
    await page.click('#nextContact');
    assert.equal(await popup.text('#contactCounter'), '2/2');
    await page.click('#prevContact');
    await page.click('#prevContact');
    assert.equal(await popup.text('#contactCounter'), '1/2');
    assert.equal(await page.locator('#callerName .edit-contact-btn').count(), 1);
    assert.equal(await page.textContent('#callerName .caller-name-text'), 'Ada Lovelace');
  });
});

test('service texts with markup are shown as text and never run', async () => {
  const markup = '<img src=x onerror="window.__owned=1">';
  const contact = {
    id: 1,
    fields: [
      { name: 'Contact', value: markup },
      { name: '<b>Label</b>', value: '<script>window.__owned=2</script>' },
    ],
    links: [{ name: '<i>n</i>', display_name: '<svg onload=alert(1)>', url: 'https://crm.test/"><img src=x>' }],
  };
  await withPopup({ data: { ...LIFECYCLE_CALL, remote_name: markup } }, async (popup) => {
    const { page } = popup;
    assert.equal(await page.textContent('#callerName .caller-name-text'), markup);
    await popup.emit('integration-update', { call_id: '42', integration: [contact] });
    assert.equal(await page.textContent('#callerName .caller-name-text'), markup);
    assert.deepEqual(await fieldRows(page), [
      {
        name: '<b>Label</b>',
        value: '<script>window.__owned=2</script>',
        visible: true,
        arrow: '▲',
        arrowDisabled: true,
      },
      { name: '', value: '', visible: false, arrow: '▼', arrowDisabled: true },
    ]);
    assert.equal(await page.getAttribute('#linksSection .link-tile', 'title'), '<svg onload=alert(1)>');
    assert.equal(
      await page.locator('#callerName img, #fieldsSection img, #fieldsSection script, #linksSection svg').count(),
      0,
    );
    await popup.run(1000);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
  });
});

test('a caller name with a percent sign is shown as it stands', async () => {
  await withPopup({ data: { ...LIFECYCLE_CALL, remote_name: '50% Off' } }, async (popup) => {
    assert.equal(await popup.text('#callerName'), '50% Off');
  });
});

test('the buffered integration of this call fills the card at start-up', async () => {
  const buffered = JSON.stringify({ call_id: '42', integration: [CONTACT], default_links: [] });
  await withPopup({ answers: { get_pending_integration: { value: buffered } } }, async (popup) => {
    assert.equal(await popup.page.textContent('#callerName .caller-name-text'), 'Grace Hopper');
    assert.ok((await popup.logs()).includes('INIT_INTEGRATION_RECOVER: from buffer, contacts=1'));
    await popup.run(300);
    assert.equal((await popup.invokes('get_pending_integration')).length, 1);
  });
});

for (const [name, answer] of [
  ['an empty answer', ''],
  ['text that does not parse', '{"call_id":'],
  ['another call', JSON.stringify({ call_id: '43', integration: [CONTACT] })],
  ['a payload without a call id', JSON.stringify({ integration: [CONTACT] })],
]) {
  test(`buffered integration: ${name} is ignored`, async () => {
    await withPopup({ answers: { get_pending_integration: { value: answer } } }, async (popup) => {
      assert.equal(await popup.page.textContent('#callerName .caller-name-text'), 'Ada Lovelace');
      assert.ok(await popup.visible('#noRecordMsg'));
    });
  });
}

test('buffered default links without contacts are drawn; a failed read is logged', async () => {
  const buffered = JSON.stringify({
    call_id: 42,
    integration: [],
    default_links: [{ name: 'Find', url: 'https://crm.test/f' }],
  });
  await withPopup({ answers: { get_pending_integration: { error: 'boom' } } }, async (popup) => {
    assert.ok((await popup.logs()).includes('INIT_INTEGRATION_RECOVER: invoke failed: boom'));
    await popup.answer('get_pending_integration', { value: buffered });
    await popup.run(300);
    assert.ok((await popup.logs()).includes('INIT_INTEGRATION_RECOVER: no contacts, rendering defaults from buffer'));
    assert.deepEqual(await linkZone(popup.page), ['Find:FI']);
  });
});

test('integration updates: other calls are ignored, an empty list keeps the card, same data is not redrawn', async () => {
  await withPopup({}, async (popup) => {
    const { page } = popup;
    await popup.emit('integration-update', { call_id: 43, integration: [CONTACT] });
    assert.ok((await popup.logs()).includes('INTEGRATION_UPDATE: IGNORED - event for call 43, we are call 42'));
    assert.equal(await page.textContent('#callerName .caller-name-text'), 'Ada Lovelace');

    await popup.emit('integration-update', { call_id: '42', integration: [CONTACT], default_links: [] });
    assert.equal(await page.textContent('#callerName .caller-name-text'), 'Grace Hopper');
    await popup.emit('integration-update', { call_id: 42, integration: [CONTACT] });
    await popup.emit('integration-update', {
      call_id: 42,
      integration: [],
      default_links: [{ name: 'D', url: 'https://d.test' }],
    });
    assert.equal(await page.textContent('#callerName .caller-name-text'), 'Grace Hopper');
    assert.deepEqual(await linkZone(page), ['Salesforce:SF', 'Zendesk ticket:ZE']);

    const logs = await popup.logs();
    assert.deepEqual(
      logs.filter((l) => l.startsWith('INTEGRATION_UPDATE: ')),
      [
        'INTEGRATION_UPDATE: IGNORED - event for call 43, we are call 42',
        'INTEGRATION_UPDATE: received contacts=1 defaults=0',
        'INTEGRATION_UPDATE: data changed, re-rendering',
        'INTEGRATION_UPDATE: received contacts=1 defaults=0',
        'INTEGRATION_UPDATE: data unchanged, skipping render',
        'INTEGRATION_UPDATE: received contacts=0 defaults=1',
      ],
    );
  });
});

test('a party change names the new caller and empties the card for the coming lookup', async () => {
  await withPopup({ data: CALLS_LIST_CALL }, async (popup) => {
    const { page } = popup;
    await popup.emit('call-state-update', {
      call_id: '9001',
      status: 'answered',
      remote_name: null,
      remote_number: '5550001111',
    });
    assert.equal(await page.textContent('#callerName .caller-name-text'), 'Unknown caller');
    assert.equal(await popup.text('#callerNumber'), '(555) 000-1111');
    assert.ok(await popup.visible('#noRecordMsg'));
    assert.equal(await page.locator('#callerName .edit-contact-btn').count(), 0);
    // The same party again changes nothing.
    await popup.emit('call-state-update', { call_id: '9001', status: 'answered', remote_number: '5550001111' });
    const changes = (await popup.logs()).filter((l) => l.startsWith('PARTY_CHANGE'));
    assert.deepEqual(changes, ['PARTY_CHANGE: call=9001 +1 (555) 987-6543 -> 5550001111']);
    // Later actions name the new party.
    await page.click('#holdBtn');
    assert.equal((await popup.invokes('xsi_call_action'))[0].remoteNumber, '5550001111');
  });
});

test('link clicks open through the shell in a tab, or through the host in a new window with a fallback', async () => {
  await withPopup({ data: CALLS_LIST_CALL }, async (popup) => {
    await popup.page.click('#linksSection .link-tile >> nth=0');
    await popup.settle();
    assert.deepEqual(
      (await popup.calls()).filter((c) => c.key === 'shell.open').map((c) => c.args),
      ['https://crm.test/c/7'],
    );
    const logs = await popup.logs();
    assert.ok(logs.includes('LINK_CLICK: name=Salesforce initials=SF url=https://crm.test (path 4) mode=tab'));
    assert.ok(logs.includes('LINK_CLICK: opened in new tab'));
  });

  const windowMode = { value: JSON.stringify({ link_open_mode: 'window' }) };
  await withPopup(
    { data: CALLS_LIST_CALL, answers: { get_settings: windowMode, open_in_new_window: { error: 'Unsupported' } } },
    async (popup) => {
      await popup.page.click('#linksSection .link-tile >> nth=1');
      await popup.settle();
      assert.deepEqual(await popup.invokes('open_in_new_window'), [{ url: 'https://desk.test/t/7' }]);
      assert.deepEqual(
        (await popup.calls()).filter((c) => c.key === 'shell.open').map((c) => c.args),
        ['https://desk.test/t/7'],
      );
      assert.ok(
        (await popup.logs()).includes('LINK_CLICK: new-window failed (Unsupported), falling back to shell open'),
      );
    },
  );
});

test('a CRM address reaches the log as its scheme, host and path length only', async () => {
  const url = 'https://crm.test/s/SESSION-4711/c?id=7&sid=abc#access_token=s3cret';
  const contact = { fields: [{ name: 'Contact', value: 'Alan' }], links: [{ name: 'CRM', url }] };
  const windowMode = { value: JSON.stringify({ link_open_mode: 'window' }) };
  const refused = { error: `Unsupported URL scheme (only http/https allowed): ${url}` };
  await withPopup(
    {
      data: { ...LIFECYCLE_CALL, integration: [contact] },
      answers: { get_settings: windowMode, open_in_new_window: refused },
    },
    async (popup) => {
      await popup.page.click('#linksSection .link-tile >> nth=0');
      await popup.settle();
      assert.deepEqual(await popup.invokes('open_in_new_window'), [{ url }]);
      const logs = await popup.logs();
      for (const secret of ['SESSION-4711', 's3cret', 'sid=abc', 'id=7']) {
        assert.ok(!logs.some((l) => l.includes(secret)), `${secret} in ${JSON.stringify(logs)}`);
      }
      assert.ok(logs.includes('RENDER_LINKS: total=1 withUrl=1 links=[{"n":"CRM","u":"https://crm.test (path 17)"}]'));
      assert.ok(logs.includes('LINK_CLICK: name=CRM initials=CR url=https://crm.test (path 17) mode=window'));
      assert.ok(
        logs.includes(
          'LINK_CLICK: new-window failed (Unsupported URL scheme (only http/https allowed): ' +
            'https://crm.test (path 17)), falling back to shell open',
        ),
      );
    },
  );
});

test('the branding opens the maker site through the shell without navigating', async () => {
  await withPopup({}, async (popup) => {
    const before = popup.page.url();
    await popup.page.click('#brandingLink');
    await popup.settle();
    assert.equal(popup.page.url(), before);
    assert.deepEqual(
      (await popup.calls()).filter((c) => c.key === 'shell.open').map((c) => c.args),
      ['https://maker.test/'],
    );
  });
});

test('the add and edit buttons hand the contact to the contact form', async () => {
  const names = ['Contact', 'Company', 'Phone', 'Email', 'Owner'];
  const fields = { fields: names.map((name, id) => ({ id, name, is_phone: name === 'Phone' })) };
  const answers = { get_integration_fields: { value: JSON.stringify(fields) } };
  await withPopup({ data: CALLS_LIST_CALL, answers }, async (popup) => {
    const { page } = popup;
    const form = () =>
      page.$$eval('#contactFormBody input.cf-input', (inputs) =>
        Object.fromEntries(inputs.map((i) => [i.name, i.value])),
      );
    await page.click('#callerName .edit-contact-btn');
    await popup.settle();
    assert.equal(await popup.text('#contactFormTitle'), 'Edit contact');
    assert.deepEqual(await form(), {
      Contact: 'Grace Hopper',
      Company: 'Navy Labs',
      Phone: '5551234567',
      Email: 'grace@navy.test',
      Owner: 'Hidden',
    });
    await page.click('#contactFormCloseBtn');
    await popup.settle();
    await popup.emit('call-state-update', { call_id: '9001', remote_number: '1002' });
    await page.click('#noRecordMsg .add-contact-btn');
    await popup.settle();
    assert.equal(await popup.text('#contactFormTitle'), 'Add contact');
    assert.deepEqual(await form(), { Contact: '', Company: '', Phone: '1002', Email: '', Owner: '' });
    const opened = (await popup.logs()).filter((l) => l.startsWith('CONTACT_FORM_OPEN: ok'));
    assert.deepEqual(opened, ['CONTACT_FORM_OPEN: ok mode=edit', 'CONTACT_FORM_OPEN: ok mode=add']);
  });
});
