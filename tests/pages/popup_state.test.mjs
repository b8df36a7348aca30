// The popup's call state (events, start-up read, reconcile), minimise and dock, and the position save.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CALLS_LIST_CALL, CONNECTED, HELD, popupSuite, RINGING, view } from './popup_page.mjs';

const { withPopup } = popupSuite();

test('state events: each state switches the view; other calls are ignored; one without a call id applies', async () => {
  await withPopup({}, async (popup) => {
    await popup.emit('call-state-update', { call_id: 43, status: 'answered' });
    assert.deepEqual(await view(popup), RINGING);
    assert.ok((await popup.logs()).includes('STATE_EVENT: IGNORED - event for call 43, we are call 42'));

    await popup.emit('call-state-update', { status: 'answered' });
    assert.deepEqual(await view(popup), CONNECTED);
    await popup.emit('call-state-update', { call_id: '42', status: 'held' });
    assert.deepEqual(await view(popup), HELD);
    await popup.emit('call-state-update', { call_id: 42, status: 'held' });
    assert.deepEqual(await view(popup), HELD);
    await popup.emit('call-state-update', { call_id: 42, status: 'resumed' });
    assert.deepEqual(await view(popup), CONNECTED);
    await popup.emit('call-state-update', { call_id: 42, status: 'transferring' });
    await popup.emit('call-state-update', null);
    assert.deepEqual(await view(popup), CONNECTED);

    const applied = (await popup.logs()).filter((l) => l.startsWith('STATE_APPLY'));
    assert.deepEqual(applied, [
      'STATE_APPLY: call=42 status=answered prev=(init)',
      'STATE_APPLY: call=42 status=held prev=answered',
      'STATE_APPLY: call=42 status=held prev=held',
      'STATE_APPLY: call=42 status=resumed prev=held',
      'STATE_APPLY: call=42 status=transferring prev=answered',
    ]);
  });
});

test('a state event naming the call on the phone system is used by the next action', async () => {
  await withPopup({}, async (popup) => {
    await popup.emit('call-state-update', { call_id: 42, status: 'answered', xsi_call_id: 'callhalf-99' });
    await popup.page.click('#holdBtn');
    assert.equal((await popup.invokes('xsi_call_action'))[0].xsiCallId, 'callhalf-99');
  });
});

test('"resumed" while ringing shows Hold and stops the ring but leaves Answer and Decline, and ends the reconcile', async () => {
  await withPopup({}, async (popup) => {
    await popup.emit('call-state-update', { call_id: 42, status: 'resumed' });
    assert.deepEqual(await view(popup), {
      buttons: ['answer', 'decline', 'silence', 'hold'],
      dot: 'status-dot answered',
      header: 'Active call',
      status: 'Connected',
    });
    assert.deepEqual(
      (await popup.audio()).map((c) => c.state),
      ['closed'],
    );
    const before = (await popup.invokes('get_call_state')).length;
    await popup.run(1000);
    assert.equal((await popup.invokes('get_call_state')).length, before);
  });
});

test('the reconcile asks every 250 ms until the host reports an answered call, then stops', async () => {
  await withPopup({}, async (popup) => {
    // The start-up read found nothing.
    assert.equal((await popup.invokes('get_call_state')).length, 1);
    await popup.run(1000);
    assert.equal((await popup.invokes('get_call_state')).length, 5);
    assert.deepEqual(await view(popup), RINGING);
    await popup.answer('get_call_state', { error: 'no' });
    await popup.run(250);
    assert.equal((await popup.invokes('get_call_state')).length, 6);
    await popup.answer('get_call_state', { value: 'answered' });
    await popup.run(250);
    assert.deepEqual(await view(popup), CONNECTED);
    assert.ok((await popup.logs()).includes('STATE_RECONCILE: call=42 cached=answered applying'));
    await popup.run(2000);
    assert.equal((await popup.invokes('get_call_state')).length, 7);
    assert.deepEqual([...new Set((await popup.invokes('get_call_state')).map((a) => a.callId))], ['42']);
  });
});

test('a state the host recorded before the page started is applied at once', async () => {
  await withPopup({ answers: { get_call_state: { value: 'answered' } } }, async (popup) => {
    assert.deepEqual(await view(popup), CONNECTED);
    assert.ok((await popup.logs()).includes('STATE_SYNC: call=42 cached=answered'));
    assert.deepEqual(await popup.audio(), []);
    await popup.run(1000);
    assert.equal((await popup.invokes('get_call_state')).length, 1);
  });
});

test('a failed start-up read is logged and the reconcile still runs', async () => {
  await withPopup({ answers: { get_call_state: { error: 'refused' } } }, async (popup) => {
    assert.ok((await popup.logs()).includes('STATE_SYNC: error refused'));
    await popup.answer('get_call_state', { value: 'held' });
    await popup.run(250);
    assert.deepEqual(await view(popup), { ...HELD, buttons: ['answer', 'decline', 'silence', 'resume'] });
  });
});

const MONITOR = { name: 'DP-1', position: { x: 0, y: 0 }, size: { width: 2880, height: 1620 }, scaleFactor: 1.5 };

test('minimise docks a 350 x 40 bar above the taskbar in physical pixels; expand puts it back', async () => {
  const answers = {
    'window.outerPosition': { value: { x: 2500, y: 1300 } },
    'window.currentMonitor': { value: MONITOR },
    'window.scaleFactor': { value: 1.5 },
  };
  await withPopup({ data: CALLS_LIST_CALL, answers }, async (popup) => {
    const { page } = popup;
    await page.click('#minimizeBtn');
    await popup.settle();
    const windowCalls = async () =>
      (await popup.calls())
        .filter((c) => c.key === 'window.setSize' || c.key === 'window.setPosition')
        .map((c) => [c.key, c.args]);
    // 1620 - round(48 x 1.5) - round(40 x 1.5) - round(8 x 1.5) = 1476
    assert.deepEqual(await windowCalls(), [
      ['window.setSize', { width: 350, height: 40 }],
      ['window.setPosition', { x: 2500, y: 1476 }],
    ]);
    assert.ok(await page.$eval('#popupContainer', (c) => c.classList.contains('minimized')));
    assert.equal(await popup.text('#minimizeBtn'), '▢');
    assert.equal(await page.getAttribute('#minimizeBtn', 'title'), 'Expand');
    for (const hiddenZone of ['.zone-caller', '.zone-controls', '.branding', '#fieldsSection', '#linksSection']) {
      assert.ok(!(await popup.visible(hiddenZone)), hiddenZone);
    }
    assert.ok(await popup.visible('.popup-header'));

    await page.click('#minimizeBtn');
    await popup.settle();
    assert.deepEqual((await windowCalls()).slice(2), [
      ['window.setSize', { width: 350, height: 248 }],
      ['window.setPosition', { x: 2500, y: 1300 }],
    ]);
    assert.equal(await popup.text('#minimizeBtn'), '–');
    assert.equal(await page.getAttribute('#minimizeBtn', 'title'), 'Minimize');
    assert.ok(await popup.visible('.zone-controls'));
    const logs = (await popup.logs()).filter((l) => l.startsWith('BTN_MINIMIZE'));
    assert.deepEqual(logs, [
      'BTN_MINIMIZE: clicked, isMinimized=false',
      'BTN_MINIMIZE: minimized OK',
      'BTN_MINIMIZE: clicked, isMinimized=true',
      'BTN_MINIMIZE: expanded OK',
    ]);
  });
});

test('minimise: a click while one runs is ignored; window failures are logged and the view still changes', async () => {
  const answers = {
    'window.outerPosition': { error: 'no position' },
    'window.setSize': { hold: true },
    'window.currentMonitor': { value: MONITOR },
  };
  await withPopup({ answers }, async (popup) => {
    const { page } = popup;
    await page.click('#minimizeBtn');
    await page.click('#minimizeBtn');
    assert.ok((await popup.logs()).includes('BTN_MINIMIZE: busy, ignored'));
    await popup.release('window.setSize', { error: 'too small' });
    await popup.settle();
    assert.ok(await page.$eval('#popupContainer', (c) => c.classList.contains('minimized')));
    // Without a kept position there is nothing to dock from.
    assert.deepEqual(await popup.invokes('window.setPosition'), []);
    const logs = (await popup.logs()).filter((l) => l.startsWith('BTN_MINIMIZE'));
    assert.deepEqual(logs, [
      'BTN_MINIMIZE: clicked, isMinimized=false',
      'BTN_MINIMIZE: outerPosition error - no position',
      'BTN_MINIMIZE: busy, ignored',
      'BTN_MINIMIZE: setSize error - too small',
      'BTN_MINIMIZE: minimized OK',
    ]);
  });
});

test('the position is saved 500 ms after the window last moved, and not while a side panel widens it', async () => {
  await withPopup({}, async (popup) => {
    // The user presses on the drag handle: the moves that follow are theirs.
    await popup.page.$eval('#headerTitle', (t) =>
      t.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })),
    );
    await popup.emit('window-moved', { x: 10, y: 20 });
    await popup.run(300);
    await popup.emit('window-moved', { x: 30, y: 40 });
    await popup.run(499);
    assert.deepEqual(await popup.invokes('save_popup_position'), []);
    await popup.run(1);
    assert.deepEqual(await popup.invokes('save_popup_position'), [{ x: 30, y: 40 }]);

    await popup.page.evaluate(async () => {
      (await import('./popup_store.js')).panelOpened('history');
    });
    await popup.page.$eval('#headerTitle', (t) =>
      t.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })),
    );
    await popup.emit('window-moved', { x: -320, y: 40 });
    await popup.run(600);
    assert.deepEqual(await popup.invokes('save_popup_position'), [{ x: 30, y: 40 }]);
  });
});

test('the header is the window drag handle', async () => {
  await withPopup({}, async (popup) => {
    assert.equal(await popup.page.$eval('.popup-header', (h) => h.hasAttribute('data-drag-region')), true);
  });
});
