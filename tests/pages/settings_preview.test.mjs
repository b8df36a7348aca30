// The settings screen's ringtone preview.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NO_PROBLEMS, problemsOf } from './harness.mjs';
import { answersFor, fontHost, loaded, settingsSuite } from './settings_page.mjs';

const { open: openSettings } = settingsSuite();

const audio = (page) =>
  page.evaluate(() =>
    window.__audio.map((c) => ({
      state: c.state,
      oscillators: c.oscillators.map((o) => ({
        frequency: o.frequency.value,
        type: o.type,
        start: o.startAt,
        stop: o.stopAt,
        gain: o.gain,
      })),
    })),
  );

// Two bursts a second apart from context time 5, both tones in each.
function bursts([low, high], gain) {
  const out = [];
  for (const start of [5, 6]) {
    for (const frequency of [low, high]) {
      out.push({
        frequency,
        type: 'sine',
        start,
        stop: start + 0.8 + 0.01,
        gain: [
          [gain, start],
          [0, start + 0.8],
        ],
      });
    }
  }
  return out;
}

for (const [tone, tones] of [
  ['classic', [440, 480]],
  ['soft', [350, 400]],
  ['urgent', [520, 580]],
  ['chime', [523, 659]],
]) {
  test(`preview: ${tone} plays ${tones.join(' and ')} Hz at the slider's volume and stops after 2.5 s`, async () => {
    const opened = await openSettings(answersFor({ stored: { ringtone_type: tone, ringtone_volume: 50 } }));
    try {
      const { page } = opened;
      await loaded(opened);
      await page.click('#playRingtoneBtn');
      const [context] = await audio(page);
      assert.equal(context.state, 'running');
      assert.equal(context.oscillators.length, 4);
      context.oscillators.forEach((o, i) => {
        const want = bursts(tones, 0.04)[i];
        assert.equal(o.frequency, want.frequency);
        assert.equal(o.start, want.start);
        assert.ok(Math.abs(o.stop - want.stop) < 1e-9);
        assert.ok(Math.abs(o.gain[0][0] - 0.04) < 1e-9);
        assert.deepEqual([o.gain[0][1], o.gain[1]], [want.gain[0][1], want.gain[1]]);
      });
      await page.clock.runFor(2499);
      assert.equal((await audio(page))[0].state, 'running');
      await page.clock.runFor(1);
      assert.equal((await audio(page))[0].state, 'closed');
      assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    } finally {
      await opened.close();
    }
  });
}

test('preview: a second Play stops the first at once; the volume text follows the slider', async () => {
  const opened = await openSettings(answersFor({ stored: {} }));
  try {
    const { page } = opened;
    await loaded(opened);
    await page.fill('#ringtoneVolume', '0');
    assert.equal(await page.textContent('#volumeDisplay'), '0%');
    await page.click('#playRingtoneBtn');
    await page.clock.runFor(1000);
    await page.click('#playRingtoneBtn');
    const [first, second] = await audio(page);
    assert.equal(first.state, 'closed');
    assert.equal(second.state, 'running');
    assert.deepEqual(
      second.oscillators.map((o) => o.gain[0][0]),
      [0, 0, 0, 0],
    );
    // The first preview's timer may end the second one early.
    await page.clock.runFor(1500);
    assert.equal((await audio(page))[1].state, 'closed');
    assert.equal(await page.isEnabled('#playRingtoneBtn'), true);
  } finally {
    await opened.close();
  }
});
