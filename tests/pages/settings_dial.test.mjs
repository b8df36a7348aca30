// The "Confirm dialled links" switch: on unless the stored settings say false, and written only when
// turned off, so that settings saved before it existed keep the confirm.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { answersFor, loaded, saveAndRead, settingsSuite, STORED } from './settings_page.mjs';

const { open: openSettings } = settingsSuite();

for (const [name, stored, checked] of [
  ['absent', {}, true],
  ['true', { confirm_dial: true }, true],
  ['false', { confirm_dial: false }, false],
  ['not a boolean', { confirm_dial: 'no' }, true],
]) {
  test(`a stored confirm_dial that is ${name} shows the switch ${checked ? 'on' : 'off'}`, async () => {
    const opened = await openSettings(answersFor({ stored: { ...STORED, ...stored } }));
    try {
      await loaded(opened);
      assert.equal(await opened.page.isChecked('#confirmDial'), checked);
      const saved = await saveAndRead(opened);
      assert.equal('confirm_dial' in saved, !checked);
      if (!checked) assert.equal(saved.confirm_dial, false);
    } finally {
      await opened.close();
    }
  });
}

test('turning the switch off saves confirm_dial false', async () => {
  const opened = await openSettings(answersFor());
  try {
    const { page } = opened;
    await loaded(opened);
    assert.equal(await page.textContent('label[for="confirmDial"]'), 'Confirm dialled links');
    await page.click('#confirmDial');
    assert.equal((await saveAndRead(opened)).confirm_dial, false);
    // The checker waits on the page's timers, so the page's time runs again.
    await page.clock.resume();
    assert.deepEqual(await seriousAxeViolations(page), []);
  } finally {
    await opened.close();
  }
});
