// What a screen reader finds in the popup: a dialog that alerts, named after the caller and described
// by the call's state, a state line read out politely as it changes, and a name for every button.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { axeFindings, LIFECYCLE_CALL, popupSuite } from './popup_page.mjs';

const { withPopup } = popupSuite();

// The accessible name and description of the popup's dialog, as the browser computes them.
const dialog = (popup) =>
  popup.page.evaluate(() => {
    const box = document.querySelector('[role="alertdialog"]');
    const textOf = (id) => document.getElementById(id).textContent.trim();
    return {
      label: textOf(box.getAttribute('aria-labelledby')),
      description: textOf(box.getAttribute('aria-describedby')),
      live: document.getElementById(box.getAttribute('aria-describedby')).getAttribute('aria-live'),
    };
  });

test("the popup is an alert dialog named after the caller and described by the call's state", async () => {
  await withPopup({ data: LIFECYCLE_CALL }, async (popup) => {
    assert.deepEqual(await dialog(popup), { label: 'Ada Lovelace', description: 'Ringing', live: 'polite' });
    assert.equal(await popup.page.getByRole('alertdialog', { name: 'Ada Lovelace' }).count(), 1);

    await popup.emit('call-state-update', { call_id: 42, status: 'answered' });
    await popup.settle();
    const { description } = await dialog(popup);
    assert.notEqual(description, 'Ringing');
  });
});

test('every button of the popup has a name, and the AI notes button says its visible text', async () => {
  await withPopup({ data: LIFECYCLE_CALL }, async (popup) => {
    const unnamed = await popup.page.evaluate(() =>
      [...document.querySelectorAll('button')]
        .filter((b) => !(b.getAttribute('aria-label') || b.title || b.textContent).trim())
        .map((b) => b.id),
    );
    assert.deepEqual(unnamed, []);
    assert.equal(await popup.page.getByRole('button', { name: 'Show AI notes', includeHidden: true }).count(), 1);
    assert.equal(await popup.page.getByRole('button', { name: 'Previous contact', includeHidden: true }).count(), 1);
    assert.equal(await popup.page.getByRole('button', { name: 'Next contact', includeHidden: true }).count(), 1);
    assert.deepEqual(await axeFindings(popup, ['.zone-caller', '.zone-controls']), []);
  });
});
