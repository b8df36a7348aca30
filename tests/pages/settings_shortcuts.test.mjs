// The settings screen's call shortcuts: each action with its keys and command, typed and set on GNOME,
// shown as the desktop holds them elsewhere.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { NO_PROBLEMS, problemsOf } from './harness.mjs';
import { answersFor, fontHost, invoked, loaded, settingsSuite, until } from './settings_page.mjs';

const { open: openSettings } = settingsSuite();

const ACTIONS = [
  ['answer', 'Answer', '<Control><Alt>a'],
  ['decline', 'Decline', ''],
  ['hang-up', 'Hang up', ''],
  ['hold', 'Hold', ''],
  ['resume', 'Resume', ''],
];

function listed(desktop, bindings = {}) {
  return {
    desktop,
    actions: ACTIONS.map(([action, label, binding]) => ({
      action,
      label,
      command: `/usr/bin/quendal --${action}`,
      binding: bindings[action] ?? binding,
    })),
  };
}

const rows = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('#shortcutRows .row'), (row) => ({
      action: row.dataset.action,
      label: row.querySelector('.row-label').textContent,
      keys: row.querySelector('.row-desc').textContent,
      command: row.querySelector('.shortcut-command').textContent,
      buttons: Array.from(row.querySelectorAll('button'), (b) => b.textContent),
      field: row.querySelector('input') !== null,
    })),
  );

const shown = (page) => page.evaluate(() => !document.getElementById('shortcutsSection').classList.contains('hidden'));

test('shortcuts: on GNOME each action shows its keys and command, and typed keys are set', async () => {
  const opened = await openSettings(answersFor({ extra: { 'invoke:get_call_shortcuts': { value: listed('gnome') } } }));
  try {
    const { page } = opened;
    await loaded(opened);
    await until(page, () => document.querySelectorAll('#shortcutRows .row').length === 5);
    assert.equal(await shown(page), true);
    const drawn = await rows(page);
    assert.deepEqual(drawn[0], {
      action: 'answer',
      label: 'Answer',
      keys: 'Keys: <Control><Alt>a',
      command: '/usr/bin/quendal --answer',
      buttons: ['Set', 'Remove'],
      field: true,
    });
    assert.deepEqual(drawn[2].buttons, ['Set']);
    assert.equal(drawn[2].keys, 'No keys bound');
    assert.match(await page.textContent('#shortcutsNote'), /GNOME runs it wherever you are/);
    assert.deepEqual(await seriousAxeViolations(page, { preload: false, advance: () => page.clock.runFor(50) }), []);

    // Set with nothing typed asks for keys and sends nothing.
    await page.click('#shortcutRows .row[data-action="hold"] button');
    assert.equal(await page.textContent('#shortcutError'), 'Type the keys first, like <Control><Alt>a');
    assert.deepEqual(await invoked(opened, 'set_call_shortcut'), []);

    await page.fill('#shortcutRows .row[data-action="hang-up"] input', ' <Control><Alt>h ');
    await page.click('#shortcutRows .row[data-action="hang-up"] button');
    await until(page, () => window.__quendalStub.calls.filter((c) => c.args[0] === 'get_call_shortcuts').length === 2);
    assert.deepEqual(await invoked(opened, 'set_call_shortcut'), [{ action: 'hang-up', binding: '<Control><Alt>h' }]);
    assert.equal(await page.textContent('#shortcutError'), '');

    await page.click('#shortcutRows .row[data-action="answer"] button:has-text("Remove")');
    await until(page, () => window.__quendalStub.calls.filter((c) => c.args[0] === 'set_call_shortcut').length === 2);
    assert.deepEqual((await invoked(opened, 'set_call_shortcut'))[1], { action: 'answer', binding: '' });
    assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});

test("shortcuts: keys GNOME refuses show the host's reason and keep what was typed", async () => {
  const refusal =
    '<Super>l is already a GNOME shortcut (org.gnome.settings-daemon.plugins.media-keys screensaver); choose other keys';
  const opened = await openSettings(
    answersFor({
      extra: {
        'invoke:get_call_shortcuts': { value: listed('gnome') },
        'invoke:set_call_shortcut': { error: refusal },
      },
    }),
  );
  try {
    const { page } = opened;
    await loaded(opened);
    await until(page, () => document.querySelectorAll('#shortcutRows .row').length === 5);
    await page.fill('#shortcutRows .row[data-action="decline"] input', '<Super>l');
    await page.click('#shortcutRows .row[data-action="decline"] button');
    await until(page, () => document.getElementById('shortcutError').textContent !== '');
    assert.equal(await page.textContent('#shortcutError'), refusal);
    assert.equal(await page.inputValue('#shortcutRows .row[data-action="decline"] input'), '<Super>l');
    assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});

for (const [desktop, note, keys] of [
  ['portal', /change their keys in its own shortcut settings/, 'Keys: Ctrl+Alt+H'],
  ['other', /Bind these commands to keys/, 'No keys bound'],
]) {
  test(`shortcuts: on a desktop that binds them itself (${desktop}) the list only shows`, async () => {
    const answer = listed(desktop, { answer: '', 'hang-up': desktop === 'portal' ? 'Ctrl+Alt+H' : '' });
    const opened = await openSettings(answersFor({ extra: { 'invoke:get_call_shortcuts': { value: answer } } }));
    try {
      const { page } = opened;
      await loaded(opened);
      await until(page, () => document.querySelectorAll('#shortcutRows .row').length === 5);
      assert.match(await page.textContent('#shortcutsNote'), note);
      const drawn = await rows(page);
      assert.equal(drawn[2].keys, keys);
      assert.equal(drawn[2].command, '/usr/bin/quendal --hang-up');
      assert.ok(drawn.every((row) => !row.field && row.buttons.length === 0));
      assert.deepEqual(await seriousAxeViolations(page, { preload: false, advance: () => page.clock.runFor(50) }), []);
      assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    } finally {
      await opened.close();
    }
  });
}

test('shortcuts: without an answer in the right shape the section stays hidden', async () => {
  for (const value of [undefined, { desktop: 'kde', actions: [] }, { desktop: 'gnome', actions: 'none' }]) {
    const opened = await openSettings(answersFor({ extra: { 'invoke:get_call_shortcuts': { value } } }));
    try {
      const { page } = opened;
      await loaded(opened);
      assert.equal(await shown(page), false);
      assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    } finally {
      await opened.close();
    }
  }
});
