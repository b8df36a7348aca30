// "Ringing calls": each stored choice is shown and saved as it is; without one (or with one the
// program does not know) the screen shows Automatic and saves no key, so that the program keeps
// choosing by the screen reader.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { answersFor, loaded, saveAndRead, settingsSuite, STORED } from './settings_page.mjs';

const { open: openSettings } = settingsSuite();

const ringing = (page) =>
  page.evaluate(() => {
    const select = document.getElementById('ringingCalls');
    return { value: select.value, text: select.selectedOptions[0]?.textContent ?? null };
  });

const CASES = [
  { stored: 'popup', shown: 'Popup', saved: 'popup' },
  { stored: 'popup_and_notification', shown: 'Popup and notification', saved: 'popup_and_notification' },
  { stored: 'notification_only', shown: 'Notification only', saved: 'notification_only' },
  { stored: undefined, shown: 'Automatic', saved: undefined },
  { stored: 'banner', shown: 'Automatic', saved: undefined },
  { stored: 2, shown: 'Automatic', saved: undefined },
];

for (const c of CASES) {
  test(`ringing calls: stored ${JSON.stringify(c.stored)} shows ${c.shown}`, async () => {
    const stored = { ...STORED };
    if (c.stored !== undefined) stored.ringing_calls = c.stored;
    const opened = await openSettings(answersFor({ stored }));
    try {
      await loaded(opened);
      assert.equal((await ringing(opened.page)).text, c.shown);
      const saved = await saveAndRead(opened);
      assert.equal(saved.ringing_calls, c.saved);
      assert.equal('ringing_calls' in saved, c.saved !== undefined);
    } finally {
      await opened.close();
    }
  });
}

test('ringing calls: a choice is written, Automatic removes it, and the row is named for assistive technology', async () => {
  const opened = await openSettings(answersFor());
  try {
    const { page } = opened;
    await loaded(opened);
    assert.equal(await page.getByLabel('Ringing calls').getAttribute('id'), 'ringingCalls');
    await page.selectOption('#ringingCalls', 'notification_only');
    assert.equal((await saveAndRead(opened)).ringing_calls, 'notification_only');
    await page.evaluate(() => (window.__quendalStub.calls.length = 0));
    await page.selectOption('#ringingCalls', '');
    assert.equal('ringing_calls' in (await saveAndRead(opened)), false);
    // The checker waits on the page's timers, so the page's time runs again.
    await page.clock.resume();
    assert.deepEqual(await seriousAxeViolations(page), []);
  } finally {
    await opened.close();
  }
});
