// The settings screen's header buttons.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NO_PROBLEMS, problemsOf } from './harness.mjs';
import { answersFor, fontHost, loaded, settingsSuite, until } from './settings_page.mjs';

const { open: openSettings } = settingsSuite();

// Header buttons: what each calls; their failures stay off the page.
for (const [id, method, args] of [
  ['lookupBtn', 'invoke', ['open_panel', { screen: 'lookup' }]],
  ['hdrHealthBtn', 'invoke', ['open_diagnostics_window', {}]],
  ['closeBtn', 'window.close', []],
]) {
  for (const fails of [false, true]) {
    test(`header: ${id} calls ${method === 'invoke' ? args[0] : method}${fails ? ', and a failure is not shown' : ''}`, async () => {
      const key = method === 'invoke' ? 'invoke:' + args[0] : method;
      const opened = await openSettings(answersFor({ extra: fails ? { [key]: { error: 'nope' } } : {} }));
      try {
        const { page } = opened;
        await loaded(opened);
        const before = (await opened.calls()).length;
        await page.click('#' + id);
        await until(page, (n) => window.__quendalStub.calls.length > n, before);
        await loaded(opened);
        const after = (await opened.calls()).slice(before);
        assert.deepEqual(after, [{ method, args }]);
        assert.equal(await page.textContent('#actionFeedback'), '');
        assert.equal(await page.isEnabled('#' + id), true);
        assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
      } finally {
        await opened.close();
      }
    });
  }
}

test('the Settings button marks the current page and calls nothing', async () => {
  const opened = await openSettings();
  try {
    const { page } = opened;
    await loaded(opened);
    const before = (await opened.calls()).length;
    await page.click('#settingsTabBtn');
    await loaded(opened);
    assert.equal((await opened.calls()).length, before);
    assert.equal(await page.getAttribute('#settingsTabBtn', 'aria-current'), 'page');
    assert.equal(await page.getAttribute('#settingsTabBtn', 'title'), 'Settings');
  } finally {
    await opened.close();
  }
});
