// The popup from the keyboard once the user is in it: Tab walks the controls in the order they are
// drawn (the card, the call's buttons, then an open side panel), each focused control shows a ring
// that stands out 3:1 from what is around it, Enter and Space press the focused button, and Esc
// closes the transfer entry or the panel shown, giving the focus back to the button that opened it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { axeFindings, CALLS_LIST_CALL, LIFECYCLE_CALL, popupSuite } from './popup_page.mjs';

const { withPopup } = popupSuite();

const GEOMETRY = {
  'window.innerSize': { value: { width: 350, height: 248 } },
  'window.scaleFactor': { value: 1 },
  'window.outerPosition': { value: { x: 1500, y: 800 } },
};

// The focused control as a short name (its id, else its title or text), with its focus ring: the
// ring's contrast with the first opaque background behind the control.
const focused = (popup) =>
  popup.page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    const channel = (c) => {
      const v = c / 255;
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    };
    const rgb = (text) => (text.match(/[\d.]+/g) || []).map(Number);
    const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    let background = null;
    for (let node = el.parentElement; node && !background; node = node.parentElement) {
      const colour = rgb(getComputedStyle(node).backgroundColor);
      if (colour.length === 3 || (colour.length === 4 && colour[3] === 1)) background = colour.slice(0, 3);
    }
    const style = getComputedStyle(el);
    const [a, b] = [luminance(rgb(style.outlineColor).slice(0, 3)), luminance(background || [255, 255, 255])];
    return {
      name: el.id || el.title || el.textContent.trim(),
      ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
      contrast: Math.round(((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)) * 10) / 10,
    };
  });

// Presses Tab until the focus comes back to where it started (or `most` times): the names in order.
async function tabOrder(popup, most = 30) {
  const names = [];
  for (let i = 0; i < most; i++) {
    await popup.page.keyboard.press('Tab');
    const now = await focused(popup);
    if (now && names.includes(now.name)) break;
    if (now) {
      assert.ok(now.ring, `${now.name} shows no focus ring`);
      assert.ok(now.contrast >= 3, `${now.name}'s focus ring stands out only ${now.contrast}:1`);
      names.push(now.name);
    }
  }
  return names;
}

for (const [state, data, order] of [
  [
    'a ringing call without a record',
    LIFECYCLE_CALL,
    [
      'minimizeBtn',
      'closeBtn',
      'callBackBtn',
      'historyBtn',
      'Add a new contact for this caller',
      'answerBtn',
      'declineBtn',
      'silenceBtn',
    ],
  ],
  [
    'a connected call with a contact',
    CALLS_LIST_CALL,
    [
      'minimizeBtn',
      'closeBtn',
      'Edit this contact',
      'callBackBtn',
      'historyBtn',
      'Salesforce',
      'Zendesk ticket',
      'endBtn',
      'holdBtn',
      'transferBtn',
    ],
  ],
]) {
  test(`Tab walks ${state} in its drawn order, each control with a visible ring`, async () => {
    await withPopup({ data }, async (popup) => {
      assert.deepEqual(await tabOrder(popup), [...order, 'brandingLink']);
      assert.deepEqual(await axeFindings(popup, ['.popup-container']), []);
    });
  });
}

test('Enter and Space press the focused button; the focus passes between Hold and Resume', async () => {
  await withPopup({ data: CALLS_LIST_CALL }, async (popup) => {
    const { page } = popup;
    await page.focus('#holdBtn');
    await page.keyboard.press('Enter');
    await popup.settle();
    assert.equal((await focused(popup)).name, 'resumeBtn');
    await page.keyboard.press(' ');
    await popup.settle();
    assert.equal((await focused(popup)).name, 'holdBtn');
    assert.deepEqual(
      (await popup.invokes('xsi_call_action')).map((a) => a.action),
      ['hold', 'resume'],
    );
    // Tab from Hold reaches Transfer; Enter there opens the entry with the focus in its field.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.ok(await popup.visible('#transferSection'));
    assert.equal((await focused(popup)).name, 'transferNumber');
  });
});

test('Esc closes the transfer entry, then the panel shown, and the focus goes back to their buttons', async () => {
  const answers = { ...GEOMETRY, get_caller_history: { value: '{}' } };
  await withPopup({ data: CALLS_LIST_CALL, answers }, async (popup) => {
    const { page } = popup;
    // Esc with nothing open changes nothing.
    await page.focus('#holdBtn');
    await page.keyboard.press('Escape');
    assert.equal((await focused(popup)).name, 'holdBtn');

    await page.focus('#transferBtn');
    await page.keyboard.press('Enter');
    await page.keyboard.type('20');
    await page.keyboard.press('Escape');
    assert.ok(!(await popup.visible('#transferSection')));
    assert.equal(await page.inputValue('#transferNumber'), '');
    assert.equal((await focused(popup)).name, 'transferBtn');
    // The entry gave the keys back as it closed.
    assert.deepEqual(await popup.invokes('window.setFocusable'), [true, false]);

    await page.focus('#historyBtn');
    await page.keyboard.press('Enter');
    await popup.settle();
    assert.ok(await popup.visible('#historyPanel'));
    // The open panel's controls follow the popup's own (its scroll arrows show only for a long list).
    await page.focus('#brandingLink');
    const after = [];
    for (let i = 0; i < 2; i++) {
      await page.keyboard.press('Tab');
      after.push((await focused(popup)).name);
    }
    assert.deepEqual(after, ['historyCloseBtn', 'historyList']);
    await page.keyboard.press('Escape');
    await popup.settle();
    assert.ok(!(await popup.visible('#historyPanel')));
    assert.equal((await focused(popup)).name, 'historyBtn');
    assert.deepEqual(await axeFindings(popup, ['#popupShell']), []);
  });
});

test('a press on a button takes no keys while the page already has them', async () => {
  await withPopup({ data: CALLS_LIST_CALL }, async (popup) => {
    assert.equal(await popup.page.evaluate(() => document.hasFocus()), true);
    await popup.page.click('#holdBtn');
    await popup.settle();
    assert.deepEqual(await popup.invokes('window.setFocusable'), []);
  });
});
