// Save after loading: the eleven keys the page writes back, table of stored files and answers.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  answersFor,
  controls,
  invoked,
  loaded,
  MARKUP_SAVE,
  saveAndRead,
  settingsSuite,
  STORED_SAVED,
  until,
} from './settings_page.mjs';

const { open: openSettings } = settingsSuite();

// What Save writes after the page loaded `stored` (and the other answers of `answers`).
const ROUND_TRIPS = [
  {
    name: 'every key as stored; user_id and extension are not written back',
    answers: answersFor(),
    saved: STORED_SAVED,
  },
  {
    name: 'a null monitor selects the first one, volume 0 stays 0, wrap-up -1 keeps the popup',
    answers: answersFor({ stored: { display_monitor: null, ringtone_volume: 0, wrap_up_seconds: -1 } }),
    shown: { ringtoneVolume: '0', volumeDisplay: '0%', wrapUpMode: '-1', displayMonitor: '0' },
    saved: { ...MARKUP_SAVE, show_internal: true, ringtone_volume: 0, wrap_up_seconds: -1, display_monitor: 0 },
  },
  {
    name: 'absent keys take their defaults, internal calls on',
    answers: answersFor({ stored: {} }),
    shown: { ringtoneVolume: '70', volumeDisplay: '70%', wrapUpMode: '0', popupPosition: 'bottom-right', userInfo: '' },
    saved: { ...MARKUP_SAVE, show_internal: true, display_monitor: 0 },
  },
  {
    name: 'a wrap-up time without an option is written as null',
    answers: answersFor({ stored: { wrap_up_seconds: 15 } }),
    shown: { wrapUpMode: '' },
    saved: { ...MARKUP_SAVE, show_internal: true, wrap_up_seconds: null, display_monitor: 0 },
  },
  {
    name: 'a stored monitor that is not in the list is written as null',
    answers: answersFor({ stored: { display_monitor: 5 } }),
    shown: { displayMonitor: '' },
    saved: { ...MARKUP_SAVE, show_internal: true, display_monitor: null },
  },
  {
    name: 'settings that cannot be read leave the markup, unloaded lists included',
    answers: answersFor({ extra: { 'invoke:get_settings': { error: 'boom' } } }),
    saved: MARKUP_SAVE,
    unasked: ['get_monitors', 'xsi_get_devices'],
  },
  {
    name: 'settings that are not JSON leave the markup',
    answers: answersFor({ extra: { 'invoke:get_settings': { value: '{"ringtone_volume": ' } } }),
    saved: MARKUP_SAVE,
    unasked: ['get_monitors', 'xsi_get_devices'],
  },
  {
    name: 'a failed monitor list keeps "Primary", written as null',
    answers: answersFor({ stored: { display_monitor: 1 }, extra: { 'invoke:get_monitors': { error: 'no screens' } } }),
    shown: { displayOptions: [['primary', 'Primary']] },
    saved: { ...MARKUP_SAVE, show_internal: true, display_monitor: null },
  },
  {
    name: 'signed out, the device list holds only "Automatic" and a stored device is saved as ""',
    answers: answersFor({
      stored: { default_device: 'alice_1@example.com' },
      extra: { 'invoke:xsi_get_devices': { error: 'No active session' } },
    }),
    shown: { deviceOptions: [['', 'Automatic']] },
    saved: { ...MARKUP_SAVE, show_internal: true, display_monitor: 0 },
  },
  {
    name: 'an empty monitor list leaves no selection',
    answers: answersFor({ monitors: [] }),
    shown: { displayOptions: [] },
    saved: { ...STORED_SAVED, display_monitor: null },
  },
];

for (const trip of ROUND_TRIPS) {
  test(`save: ${trip.name}`, async () => {
    const opened = await openSettings(trip.answers);
    try {
      const { page } = opened;
      await loaded(opened);
      if (trip.shown) {
        const shown = await controls(page);
        for (const [key, value] of Object.entries(trip.shown)) assert.deepEqual(shown[key], value, key);
      }
      const saved = await saveAndRead(opened);
      assert.deepEqual(saved, trip.saved);
      // Exactly the eleven keys, in the order the page builds them.
      assert.deepEqual(Object.keys(saved), Object.keys(MARKUP_SAVE));
      for (const command of trip.unasked || []) assert.deepEqual(await invoked(opened, command), [], command);
      await until(page, () => !document.getElementById('savedMsg').classList.contains('hidden'));
      await page.clock.runFor(1999);
      assert.equal(await page.isVisible('#savedMsg'), true);
      await page.clock.runFor(1);
      assert.equal(await page.isVisible('#savedMsg'), false);
      assert.equal(await page.textContent('#saveBtn'), 'Save');
      assert.deepEqual(opened.problems.pageErrors, []);
    } finally {
      await opened.close();
    }
  });
}
