// The phone region: the stored choice is shown and saved; without one the key is left out, so that
// transfer numbers are read in the computer's region. And the device list from a real-shaped
// registrations answer.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { answersFor, loaded, saveAndRead, settingsSuite, STORED, until } from './settings_page.mjs';

const { open: openSettings } = settingsSuite();

const region = (page) =>
  page.evaluate(() => {
    const select = document.getElementById('phoneRegion');
    return { value: select.value, text: select.selectedOptions[0]?.textContent ?? null, count: select.options.length };
  });

const CASES = [
  { name: 'a stored region is selected and saved', stored: 'GB', shown: 'GB', saved: 'GB' },
  { name: 'a lower-case region reads as upper case', stored: 'de', shown: 'DE', saved: 'DE' },
  { name: 'no stored region is the computer’s and saves no key', stored: undefined, shown: '', saved: undefined },
  { name: 'an unknown region is the computer’s', stored: 'ZZ', shown: '', saved: undefined },
  { name: 'a region of the wrong type is the computer’s', stored: 44, shown: '', saved: undefined },
];

for (const c of CASES) {
  test(`phone region: ${c.name}`, async () => {
    const stored = { ...STORED };
    if (c.stored !== undefined) stored.phone_region = c.stored;
    const opened = await openSettings(answersFor({ stored }));
    try {
      const { page } = opened;
      await loaded(opened);
      const shown = await region(page);
      assert.equal(shown.value, c.shown);
      assert.ok(shown.count > 200, 'every region is offered');
      if (c.shown === '') assert.equal(shown.text, 'From this computer');
      else assert.match(shown.text, new RegExp(`\\(${c.shown}\\)$`));
      const saved = await saveAndRead(opened);
      assert.equal(saved.phone_region, c.saved);
      assert.equal('phone_region' in saved, c.saved !== undefined);
    } finally {
      await opened.close();
    }
  });
}

test('phone region: choosing one writes it, choosing the computer’s removes it', async () => {
  const opened = await openSettings(answersFor({ stored: { ...STORED, phone_region: 'GB' } }));
  try {
    const { page } = opened;
    await loaded(opened);
    await page.selectOption('#phoneRegion', 'IN');
    assert.equal((await saveAndRead(opened)).phone_region, 'IN');
    await page.evaluate(() => (window.__quendalStub.calls.length = 0));
    await page.selectOption('#phoneRegion', '');
    const saved = await saveAndRead(opened);
    assert.equal('phone_region' in saved, false);
  } finally {
    await opened.close();
  }
});

test('devices: a real-shaped registrations answer fills the list', async () => {
  const xml = readFileSync(new URL('../data/xsi/registrations.xml', import.meta.url), 'utf8');
  const opened = await openSettings(answersFor({ xml }));
  try {
    const { page } = opened;
    await loaded(opened);
    await until(page, () => document.getElementById('defaultDevice').options.length === 3);
    const options = await page.evaluate(() =>
      Array.from(document.getElementById('defaultDevice').options).map((o) => [o.value, o.textContent]),
    );
    assert.deepEqual(options.slice(1), [
      ['alice_desk@example.com', 'Phone'],
      ['alice_webex@example.com', 'Webex'],
    ]);
  } finally {
    await opened.close();
  }
});
