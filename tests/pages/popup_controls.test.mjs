// The popup's call controls, its call state (events, start-up read, reconcile), minimise and dock,
// and the position save.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CALLS_LIST_CALL, LIFECYCLE_CALL, popupSuite } from './popup_page.mjs';

const { withPopup, open } = popupSuite();

const CONTROLS = ['answerBtn', 'declineBtn', 'silenceBtn', 'endBtn', 'holdBtn', 'resumeBtn', 'transferBtn'];

// The view in one value: which buttons show, the dot, the header and the (hidden) status text.
async function view(popup) {
  return popup.page.evaluate((ids) => {
    const shown = ids.filter((id) => !document.getElementById(id).classList.contains('hidden'));
    return {
      buttons: shown.map((id) => id.replace('Btn', '')),
      dot: document.getElementById('statusDot').className,
      header: document.getElementById('headerTitle').textContent,
      status: document.getElementById('callStatus').textContent,
    };
  }, CONTROLS);
}

const RINGING = {
  buttons: ['answer', 'decline', 'silence'],
  dot: 'status-dot',
  header: 'Incoming call',
  status: 'Ringing',
};
const CONNECTED = { buttons: ['end', 'hold', 'transfer'], dot: 'status-dot answered', header: 'Active call', status: 'Connected' };
const HELD = { buttons: ['end', 'resume', 'transfer'], dot: 'status-dot', header: 'On hold', status: 'On hold' };

const IDS = { extTrackingId: 'ext-42', xsiCallId: 'callhalf-42' };

// The order of the host calls a closing popup makes, log lines left out.
async function hostCalls(popup) {
  return (await popup.calls())
    .filter((c) => !['log_from_popup', 'listen', 'get_settings', 'get_pending_integration', 'get_call_state'].includes(c.key))
    .map((c) => [c.key, c.args]);
}

test('a ringing call shows Answer, Decline and Silence with a pulsing dot', async () => {
  await withPopup({}, async (popup) => {
    assert.deepEqual(await view(popup), RINGING);
    const animation = await popup.page.$eval('#statusDot', (dot) => getComputedStyle(dot).animationName);
    assert.equal(animation, 'dot-pulse');
  });
});

test('Answer switches to the connected view at once and asks the host to answer', async () => {
  await withPopup({ answers: { xsi_call_action: { hold: true } } }, async (popup) => {
    await popup.page.click('#answerBtn');
    assert.deepEqual(await view(popup), CONNECTED);
    // A second click while the first request runs is dropped.
    await popup.page.evaluate(() => document.getElementById('answerBtn').click());
    assert.deepEqual(await popup.invokes('xsi_call_action'), [
      { action: 'answer', remoteNumber: '5551234567', answerDevice: null, ...IDS },
    ]);
    await popup.release('xsi_call_action', { value: null });
    await popup.settle();
    const logs = await popup.logs();
    assert.ok(logs.includes('BTN_ANSWER: call=42 remote=5551234567'));
    assert.ok(logs.includes('BTN_ANSWER: XSI success'));
    // The ring stopped with the answer.
    assert.deepEqual((await popup.audio()).map((c) => c.state), ['closed']);
  });
});

test('a failed Answer is logged and leaves the connected view', async () => {
  await withPopup({ answers: { xsi_call_action: { error: 'XSI not configured' } } }, async (popup) => {
    await popup.page.click('#answerBtn');
    await popup.settle();
    assert.deepEqual(await view(popup), CONNECTED);
    assert.ok((await popup.logs()).includes('BTN_ANSWER: XSI error - XSI not configured'));
  });
});

for (const [button, action, tag] of [
  ['#declineBtn', 'decline', 'BTN_DECLINE'],
  ['#endBtn', 'end', 'BTN_END'],
]) {
  test(`${action}: the popup closes while the request goes out; a failure is only logged`, async () => {
    const settings = { value: JSON.stringify({ wrap_up_seconds: 15 }) };
    const data = action === 'end' ? CALLS_LIST_CALL : LIFECYCLE_CALL;
    const callId = String(data.id);
    await withPopup({ data, answers: { get_settings: settings, xsi_call_action: { error: 'gone' } } }, async (popup) => {
      await popup.page.click(button);
      await popup.settle();
      const ids = { extTrackingId: data.ext_tracking_id, xsiCallId: data.xsi_call_id };
      assert.deepEqual(await hostCalls(popup), [
        ['xsi_call_action', { action, remoteNumber: data.remote_number, ...ids }],
        ['dismiss_call', { callId }],
        ['window.close', null],
      ]);
      const logs = await popup.logs();
      assert.ok(logs.includes(`${tag}: call=${callId} remote=${data.remote_number}`));
      assert.ok(logs.includes(`${tag}: error - gone`));
      // The closing line names the wrap-up time and reaches the host before the window closes.
      const closing = logs.find((l) => l.startsWith('perf.popup_closed '));
      assert.match(closing, new RegExp(`^perf\\.popup_closed call_id=${callId} client_ts=\\d+ wrap_up_cfg_s=15$`));
      // Every subscription is ended.
      assert.equal(await popup.page.evaluate(() => window.__popupStub.listenerCount()), 0);
    });
  });
}

test('Close dismisses the call and closes the window, even when the host refuses the dismissal', async () => {
  await withPopup({ answers: { dismiss_call: { error: 'nope' } } }, async (popup) => {
    await popup.page.click('#closeBtn');
    await popup.settle();
    assert.deepEqual(await hostCalls(popup), [
      ['dismiss_call', { callId: '42' }],
      ['window.close', null],
    ]);
    assert.ok((await popup.logs()).some((l) => /^perf\.popup_closed call_id=42 client_ts=\d+ wrap_up_cfg_s=0$/.test(l)));
  });
});

for (const [name, outcome, after] of [
  ['a successful Hold shows Resume and leaves the header until the state arrives', { value: null }, {
    buttons: ['end', 'resume', 'transfer'],
    dot: 'status-dot',
    header: 'Incoming call',
    status: 'On hold',
  }],
  ['a failed Hold goes back to the connected view with a green dot', { error: 'busy' }, {
    buttons: ['end', 'hold', 'transfer'],
    dot: 'status-dot answered',
    header: 'Incoming call',
    status: 'Connected',
  }],
]) {
  test(name, async () => {
    await withPopup({ data: CALLS_LIST_CALL, answers: { xsi_call_action: outcome } }, async (popup) => {
      await popup.page.click('#holdBtn');
      await popup.settle();
      assert.deepEqual(await view(popup), after);
      assert.deepEqual(await popup.invokes('xsi_call_action'), [
        { action: 'hold', remoteNumber: CALLS_LIST_CALL.remote_number, extTrackingId: 'ext-9001', xsiCallId: null },
      ]);
      const logs = await popup.logs();
      assert.ok(logs.includes('BTN_HOLD: ' + ('error' in outcome ? 'XSI error - busy' : 'XSI success')));
    });
  });
}

for (const [name, outcome, after] of [
  ['a successful Resume shows Hold with a green dot', { value: null }, {
    buttons: ['end', 'hold', 'transfer'],
    dot: 'status-dot answered',
    header: 'On hold',
    status: 'Connected',
  }],
  ['a failed Resume goes back to the held view', { error: 'busy' }, HELD],
]) {
  test(name, async () => {
    await withPopup({ data: CALLS_LIST_CALL }, async (popup) => {
      await popup.emit('call-state-update', { call_id: '9001', status: 'held' });
      assert.deepEqual(await view(popup), HELD);
      await popup.answer('xsi_call_action', outcome);
      await popup.page.click('#resumeBtn');
      await popup.settle();
      assert.deepEqual(await view(popup), after);
      assert.equal((await popup.invokes('xsi_call_action'))[0].action, 'resume');
      assert.ok((await popup.logs()).includes('BTN_RESUME: ' + ('error' in outcome ? 'XSI error - busy' : 'XSI success')));
    });
  });
}

test('Transfer: the entry opens focused; blank targets send nothing; Enter sends; success closes', async () => {
  await withPopup({ data: CALLS_LIST_CALL }, async (popup) => {
    const { page } = popup;
    assert.ok(!(await popup.visible('#transferSection')));
    await page.click('#transferBtn');
    assert.ok(await popup.visible('#transferSection'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'transferNumber');
    assert.equal(await page.getAttribute('#transferNumber', 'placeholder'), 'Extension or number');
    await page.fill('#transferNumber', '   ');
    await page.click('#transferGoBtn');
    await popup.settle();
    assert.deepEqual(await popup.invokes('xsi_call_action'), []);
    await page.fill('#transferNumber', ' 2001 ');
    await page.press('#transferNumber', 'Enter');
    await popup.settle();
    assert.deepEqual(await hostCalls(popup), [
      [
        'xsi_call_action',
        { action: 'transfer', remoteNumber: '2001', transferFrom: CALLS_LIST_CALL.remote_number, extTrackingId: 'ext-9001', xsiCallId: null },
      ],
      ['dismiss_call', { callId: '9001' }],
      ['window.close', null],
    ]);
  });
});

for (const [name, error, shown] of [
  ['the host text', 'Transfer target busy', 'Transfer target busy'],
  ['a fallback for anything else', { code: 3 }, 'Transfer failed'],
]) {
  test(`a failed transfer shows ${name} for three seconds and keeps the popup`, async () => {
    await withPopup({ data: CALLS_LIST_CALL, answers: { xsi_call_action: { error } } }, async (popup) => {
      const { page } = popup;
      await page.click('#transferBtn');
      await page.fill('#transferNumber', '2001');
      await page.click('#transferGoBtn');
      await popup.settle();
      assert.ok(await popup.visible('#transferError'));
      assert.equal(await popup.text('#transferError'), shown);
      assert.deepEqual(await popup.invokes('window.close'), []);
      await popup.run(2999);
      assert.ok(await popup.visible('#transferError'));
      await popup.run(1);
      assert.ok(!(await popup.visible('#transferError')));
      assert.equal(await popup.text('#transferError'), '');
      assert.ok((await popup.logs()).some((l) => l.startsWith('BTN_TRANSFER: error - ')));
      // Cancel closes the entry and forgets the target.
      await page.click('#transferCancelBtn');
      assert.ok(!(await popup.visible('#transferSection')));
      assert.equal(await page.inputValue('#transferNumber'), '');
    });
  });
}

test('Silence stops the ring and hides itself; the call stays ringing', async () => {
  await withPopup({}, async (popup) => {
    assert.deepEqual((await popup.audio()).map((c) => c.state), ['running']);
    await popup.page.click('#silenceBtn');
    assert.deepEqual((await popup.audio()).map((c) => c.state), ['closed']);
    assert.deepEqual(await view(popup), { ...RINGING, buttons: ['answer', 'decline'] });
  });
});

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
    assert.deepEqual((await popup.audio()).map((c) => c.state), ['closed']);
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
    assert.deepEqual(
      [...new Set((await popup.invokes('get_call_state')).map((a) => a.callId))],
      ['42'],
    );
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
      (await popup.calls()).filter((c) => c.key === 'window.setSize' || c.key === 'window.setPosition').map((c) => [c.key, c.args]);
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
    await popup.emit('window-moved', { x: 10, y: 20 });
    await popup.run(300);
    await popup.emit('window-moved', { x: 30, y: 40 });
    await popup.run(499);
    assert.deepEqual(await popup.invokes('save_popup_position'), []);
    await popup.run(1);
    assert.deepEqual(await popup.invokes('save_popup_position'), [{ x: 30, y: 40 }]);

    await popup.page.evaluate(() => {
      panels.history.open = true;
    });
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
