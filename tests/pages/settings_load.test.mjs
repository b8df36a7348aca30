// The settings screen loads the stored settings, the monitors, the devices and the version, and
// Save writes what the controls hold.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { NO_PROBLEMS, problemsOf } from './harness.mjs';
import {
  answersFor,
  controls,
  fontHost,
  invoked,
  loaded,
  saveAndRead,
  settingsSuite,
  until,
} from './settings_page.mjs';

const { open: openSettings } = settingsSuite();

test('the page shows the stored settings, the monitors, the devices and the version', async () => {
  const opened = await openSettings();
  try {
    const { page } = opened;
    await loaded(opened);
    await until(page, () => document.getElementById('defaultDevice').options.length > 1);
    await until(page, () => document.getElementById('versionInfo').textContent !== '');
    assert.equal(await page.title(), 'Quendal');
    assert.deepEqual(await controls(page), {
      ringtoneEnabled: false,
      ringtoneType: 'chime',
      ringtoneVolume: '35',
      volumeDisplay: '35%',
      showOutgoing: false,
      showInternal: true,
      popupPosition: 'top-left',
      displayMonitor: '1',
      displayOptions: [
        ['0', 'Display 1 (1920x1080)'],
        ['1', 'Display 2 (1536x864)'],
      ],
      wrapUpMode: '30',
      defaultDevice: 'alice_webex@example.com',
      deviceOptions: [
        ['', 'Automatic'],
        ['alice_1@example.com', 'Phone'],
        ['alice_webex@example.com', 'Webex'],
      ],
      linkOpenMode: 'window',
      remoteLogs: false,
      userInfo: 'Extension 201',
    });
    assert.equal(await page.textContent('#versionInfo'), 'v9.8.7');
    assert.equal(await page.textContent('.ph-title'), 'Quendal · Settings');
    assert.match(
      await page.textContent('.offline'),
      /^The settings page could not be reached, so this is the app's own screen/,
    );
    assert.deepEqual(await page.$$eval('.section-title', (titles) => titles.map((t) => t.textContent)), [
      'This computer',
      'Support',
    ]);
    // The header moves the window: the bridge starts a drag from a press on these.
    assert.deepEqual(await page.$$eval('[data-drag-region]', (nodes) => nodes.map((n) => n.className)), [
      'ph',
      'ph-title',
      'ph-who',
    ]);
    assert.equal(await page.isVisible('#savedMsg'), false);
    assert.deepEqual(await invoked(opened, 'get_monitors'), [{}]);
    assert.deepEqual(await invoked(opened, 'xsi_get_devices'), [{}]);
    // The page listens to nothing and does not report itself as the portal page does.
    assert.equal((await opened.calls()).filter((c) => c.method === 'listen').length, 0);
    assert.deepEqual(await invoked(opened, 'settings_page_ready'), []);
    assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    // The checker waits on the page's timers, so the page's time runs again.
    await page.clock.resume();
    assert.deepEqual(await seriousAxeViolations(page), []);
  } finally {
    await opened.close();
  }
});

test('edited controls are what Save writes', async () => {
  const opened = await openSettings(answersFor({ stored: {} }));
  try {
    const { page } = opened;
    await loaded(opened);
    await until(page, () => document.getElementById('defaultDevice').options.length === 3);
    await page.click('#ringtoneEnabled');
    await page.selectOption('#ringtoneType', 'urgent');
    await page.fill('#ringtoneVolume', '12');
    assert.equal(await page.textContent('#volumeDisplay'), '12%');
    await page.click('#showInternal');
    await page.selectOption('#popupPosition', 'remember');
    await page.selectOption('#displayMonitor', '1');
    await page.selectOption('#wrapUpMode', '10');
    await page.selectOption('#defaultDevice', 'alice_1@example.com');
    await page.selectOption('#linkOpenMode', 'window');
    await page.click('#remoteLogs');
    await page.click('#showOutgoing');
    assert.deepEqual(await saveAndRead(opened), {
      default_device: 'alice_1@example.com',
      ringtone_enabled: false,
      ringtone_type: 'urgent',
      ringtone_volume: 12,
      show_outgoing: false,
      show_internal: false,
      popup_position: 'remember',
      remote_logs: false,
      wrap_up_seconds: 10,
      link_open_mode: 'window',
      display_monitor: 1,
    });
  } finally {
    await opened.close();
  }
});

test("a failed save shows the host's text for 3 s and frees the button", async () => {
  const opened = await openSettings(answersFor({ extra: { 'invoke:save_settings': { error: 'Invalid JSON: x' } } }));
  try {
    const { page } = opened;
    await loaded(opened);
    await page.click('#saveBtn');
    await until(page, () => document.getElementById('actionFeedback').textContent !== '');
    assert.equal(await page.textContent('#actionFeedback'), 'Save failed: Invalid JSON: x');
    assert.equal(await page.isVisible('#savedMsg'), false);
    assert.equal(await page.isEnabled('#saveBtn'), true);
    await page.clock.runFor(3000);
    assert.equal(await page.textContent('#actionFeedback'), '');
  } finally {
    await opened.close();
  }
});
