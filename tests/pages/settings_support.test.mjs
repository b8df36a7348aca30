// The settings screen's support rows.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NO_PROBLEMS, problemsOf } from './harness.mjs';
import { answersFor, fontHost, invoked, loaded, settingsSuite, until } from './settings_page.mjs';

const { open: openSettings } = settingsSuite();

// The support rows: button, command, busy text, feedback on success.
const SUPPORT = [
  ['healthCheckBtn', 'open_diagnostics_window', 'Open', 'Opening…', ''],
  ['sendLogsBtn', 'send_logs_now', 'Send', 'Sending…', 'Logs sent!'],
  ['copyDiagBtn', 'copy_diagnostics', 'Copy', 'Copying…', 'Copied to clipboard!'],
  ['checkUpdateBtn', 'check_update_now', 'Check', 'Checking…', 'Check complete'],
  ['clearCacheBtn', 'clear_cache_and_restart', 'Restart', 'Clearing…', ''],
];

for (const [id, command, text, busyText, success] of SUPPORT) {
  test(`support: ${text} runs ${command} once while busy, then shows "${success}"`, async () => {
    const opened = await openSettings(answersFor(), { held: [command] });
    try {
      const { page } = opened;
      await loaded(opened);
      assert.equal(await page.textContent('#' + id), text);
      // A double click: the second press meets a busy button.
      await page.click('#' + id, { clickCount: 2 });
      await until(page, (c) => typeof window.__release[c] === 'function', command);
      assert.equal(await page.textContent('#' + id), busyText);
      assert.equal(await page.isDisabled('#' + id), true);
      const whileBusy = command === 'check_update_now' ? 'Checking for updates…' : '';
      assert.equal(await page.textContent('#actionFeedback'), whileBusy);
      assert.deepEqual(await invoked(opened, command), [{}]);

      await page.evaluate((c) => window.__release[c](), command);
      await until(page, (i) => !document.getElementById(i).disabled, id);
      assert.equal(await page.textContent('#' + id), text);
      assert.equal(await page.textContent('#actionFeedback'), success);
      assert.deepEqual(await invoked(opened, command), [{}]);
      await page.clock.runFor(3000);
      assert.equal(await page.textContent('#actionFeedback'), '');
      assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    } finally {
      await opened.close();
    }
  });

  test(`support: ${text} shows the host's error behind "Failed: " for 3 s`, async () => {
    const opened = await openSettings(answersFor({ extra: { ['invoke:' + command]: { error: 'Not logged in' } } }));
    try {
      const { page } = opened;
      await loaded(opened);
      await page.click('#' + id);
      await until(page, () => document.getElementById('actionFeedback').textContent.startsWith('Failed'));
      assert.equal(await page.textContent('#actionFeedback'), 'Failed: Not logged in');
      assert.equal(await page.isEnabled('#' + id), true);
      assert.equal(await page.textContent('#' + id), text);
      await page.clock.runFor(2999);
      assert.equal(await page.textContent('#actionFeedback'), 'Failed: Not logged in');
      await page.clock.runFor(1);
      assert.equal(await page.textContent('#actionFeedback'), '');
    } finally {
      await opened.close();
    }
  });
}

test('support: Restart stays busy while the program restarts', async () => {
  const opened = await openSettings(answersFor(), { held: ['clear_cache_and_restart'] });
  try {
    const { page } = opened;
    await loaded(opened);
    await page.click('#clearCacheBtn');
    await until(page, () => typeof window.__release.clear_cache_and_restart === 'function');
    await page.clock.runFor(60_000);
    assert.equal(await page.textContent('#clearCacheBtn'), 'Clearing…');
    assert.equal(await page.isDisabled('#clearCacheBtn'), true);
    assert.deepEqual(await invoked(opened, 'clear_cache_and_restart'), [{}]);
  } finally {
    await opened.close();
  }
});
