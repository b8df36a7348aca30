// The popup's ring: its schedule of oscillators, its settings, its cap; and screenshots of the popup.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CONTACT, LIFECYCLE_CALL, popupSuite } from './popup_page.mjs';

const { withPopup } = popupSuite();

const settings = (value) => ({ get_settings: { value: JSON.stringify(value) } });
const round = (n) => Math.round(n * 1e6) / 1e6;

// One cycle as scheduled from context time `t`: two bursts a second apart, both tones in each.
function cycle(t, [low, high], gain) {
  const out = [];
  for (const start of [t, t + 1.0]) {
    for (const frequency of [low, high]) {
      out.push({
        frequency,
        type: 'sine',
        start: round(start),
        stop: round(start + 0.81),
        gain: [
          [round(gain), round(start)],
          [0, round(start + 0.8)],
        ],
      });
    }
  }
  return out;
}

const schedule = async (popup) =>
  (await popup.audio()).map((context) => ({
    state: context.state,
    oscillators: context.oscillators.map((o) => ({
      ...o,
      start: round(o.start),
      stop: round(o.stop),
      gain: o.gain.map(([v, t]) => [round(v), round(t)]),
    })),
  }));

test('without settings the ring plays classic at 70%, a cycle every 1.5 s, and stops itself after 20 s', async () => {
  await withPopup({ answers: { get_settings: { error: 'no settings' } } }, async (popup) => {
    const gain = 0.08 * 0.7;
    assert.deepEqual(await schedule(popup), [{ state: 'running', oscillators: cycle(0, [440, 480], gain) }]);
    await popup.run(1500);
    assert.deepEqual(await schedule(popup), [
      { state: 'running', oscillators: [...cycle(0, [440, 480], gain), ...cycle(1.5, [440, 480], gain)] },
    ]);
    await popup.run(18_499);
    assert.equal((await schedule(popup))[0].state, 'running');
    await popup.run(1);
    const [ring] = await schedule(popup);
    assert.equal(ring.state, 'closed');
    // Cycles at 0, 1.5, ... 19.5 s: fourteen in all, none after the cap.
    assert.equal(ring.oscillators.length, 14 * 4);
    await popup.run(5000);
    assert.equal((await schedule(popup))[0].oscillators.length, 14 * 4);
    assert.ok((await popup.logs()).includes('RINGTONE: watchdog fired, silencing'));
    // The popup stays, still offering Answer.
    assert.ok(await popup.visible('#answerBtn'));
    assert.deepEqual(await popup.invokes('window.close'), []);
  });
});

for (const [type, tones] of [
  ['classic', [440, 480]],
  ['soft', [350, 400]],
  ['urgent', [520, 580]],
  ['chime', [523, 659]],
  ['foghorn', [440, 480]],
  ['', [440, 480]],
]) {
  test(`ringtone type "${type}" plays ${tones.join(' and ')} Hz`, async () => {
    await withPopup({ answers: settings({ ringtone_type: type, ringtone_volume: 50 }) }, async (popup) => {
      assert.deepEqual(await schedule(popup), [{ state: 'running', oscillators: cycle(0, tones, 0.04) }]);
    });
  });
}

for (const [name, stored, line] of [
  [
    'volume 0 with the ring enabled',
    { ringtone_enabled: true, ringtone_volume: 0 },
    'RINGTONE: volume is 0, not starting',
  ],
  [
    'the ring switched off',
    { ringtone_enabled: false, ringtone_volume: 80 },
    'RINGTONE: disabled by user setting, not starting',
  ],
]) {
  test(`${name}: no ring`, async () => {
    await withPopup({ answers: settings(stored) }, async (popup) => {
      assert.deepEqual(await popup.audio(), []);
      assert.ok((await popup.logs()).includes(line));
    });
  });
}

test('a volume stored as null rings at 70%; an enabled flag that is not false leaves the ring on', async () => {
  await withPopup({ answers: settings({ ringtone_enabled: 'no', ringtone_volume: null }) }, async (popup) => {
    const [ring] = await schedule(popup);
    assert.equal(ring.oscillators[0].gain[0][0], round(0.08 * 0.7));
  });
});

test('the ring waits for the settings, and a call answered meanwhile never rings', async () => {
  await withPopup({ answers: { get_settings: { hold: true } } }, async (popup) => {
    assert.deepEqual(await popup.audio(), []);
    await popup.emit('call-state-update', { call_id: 42, status: 'answered' });
    await popup.release('get_settings', { value: JSON.stringify({ ringtone_volume: 90 }) });
    await popup.settle();
    await popup.run(3000);
    assert.deepEqual(await popup.audio(), []);
  });
});

test('a silence before the settings arrive keeps the popup silent', async () => {
  await withPopup({ answers: { get_settings: { hold: true } } }, async (popup) => {
    await popup.page.click('#silenceBtn');
    await popup.release('get_settings', { value: '{}' });
    await popup.settle();
    assert.deepEqual(await popup.audio(), []);
  });
});

test('closing the popup ends the ring', async () => {
  await withPopup({}, async (popup) => {
    await popup.page.click('#closeBtn');
    await popup.settle();
    assert.deepEqual(
      (await popup.audio()).map((c) => c.state),
      ['closed'],
    );
    await popup.run(3000);
    assert.equal((await popup.audio())[0].oscillators.length, 4);
  });
});

// Kept under build/screenshots for the reader; each state is checked by its visible parts too.
test('screenshots of the popup ringing, answered and held', async () => {
  const data = {
    ...LIFECYCLE_CALL,
    integration: [CONTACT, { id: 8, fields: [{ name: 'Contact', value: 'Katherine Johnson' }], links: [] }],
  };
  await withPopup({ data }, async (popup) => {
    assert.ok(await popup.visible('#answerBtn'));
    await popup.screenshot('popup-ringing.png');
    await popup.page.click('#answerBtn');
    await popup.run(65_000);
    assert.equal(await popup.text('#timer'), '05:05');
    assert.ok(await popup.visible('#endBtn'));
    await popup.screenshot('popup-answered.png');
    await popup.emit('call-state-update', { call_id: 42, status: 'held' });
    assert.ok(await popup.visible('#resumeBtn'));
    await popup.screenshot('popup-held.png');
    await popup.page.click('#transferBtn');
    await popup.answer('xsi_call_action', { error: 'Transfer target busy' });
    await popup.page.fill('#transferNumber', '2001');
    await popup.page.click('#transferGoBtn');
    await popup.settle();
    await popup.screenshot('popup-transfer-error.png');
  });
  const answers = {
    'window.outerPosition': { value: { x: 100, y: 100 } },
    'window.currentMonitor': { value: null },
  };
  await withPopup({ answers, viewport: { width: 350, height: 40 } }, async (popup) => {
    await popup.page.click('#minimizeBtn');
    await popup.settle();
    await popup.screenshot('popup-minimized.png');
  });
});
