// The popup's call controls: each button's request to the host and its view at the click.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CALLS_LIST_CALL, CONNECTED, HELD, LIFECYCLE_CALL, popupSuite, RINGING, view } from './popup_page.mjs';

const { withPopup } = popupSuite();

const IDS = { extTrackingId: 'ext-42', xsiCallId: 'callhalf-42' };

// The order of the host calls a closing popup makes, log lines left out.
async function hostCalls(popup) {
  return (await popup.calls())
    .filter(
      (c) => !['log_from_popup', 'listen', 'get_settings', 'get_pending_integration', 'get_call_state'].includes(c.key),
    )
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
    assert.deepEqual(
      (await popup.audio()).map((c) => c.state),
      ['closed'],
    );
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
    await withPopup(
      { data, answers: { get_settings: settings, xsi_call_action: { error: 'gone' } } },
      async (popup) => {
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
      },
    );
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
    assert.ok(
      (await popup.logs()).some((l) => /^perf\.popup_closed call_id=42 client_ts=\d+ wrap_up_cfg_s=0$/.test(l)),
    );
  });
});

for (const [name, outcome, after] of [
  [
    'a successful Hold shows Resume and leaves the header until the state arrives',
    { value: null },
    {
      buttons: ['end', 'resume', 'transfer'],
      dot: 'status-dot',
      header: 'Incoming call',
      status: 'On hold',
    },
  ],
  [
    'a failed Hold goes back to the connected view with a green dot',
    { error: 'busy' },
    {
      buttons: ['end', 'hold', 'transfer'],
      dot: 'status-dot answered',
      header: 'Incoming call',
      status: 'Connected',
    },
  ],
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
  [
    'a successful Resume shows Hold with a green dot',
    { value: null },
    {
      buttons: ['end', 'hold', 'transfer'],
      dot: 'status-dot answered',
      header: 'On hold',
      status: 'Connected',
    },
  ],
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
      assert.ok(
        (await popup.logs()).includes('BTN_RESUME: ' + ('error' in outcome ? 'XSI error - busy' : 'XSI success')),
      );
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
      // The window accepts keys while the target is open.
      ['window.setFocusable', true],
      [
        'xsi_call_action',
        {
          action: 'transfer',
          remoteNumber: '2001',
          transferFrom: CALLS_LIST_CALL.remote_number,
          extTrackingId: 'ext-9001',
          xsiCallId: null,
        },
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
    assert.deepEqual(
      (await popup.audio()).map((c) => c.state),
      ['running'],
    );
    await popup.page.click('#silenceBtn');
    assert.deepEqual(
      (await popup.audio()).map((c) => c.state),
      ['closed'],
    );
    assert.deepEqual(await view(popup), { ...RINGING, buttons: ['answer', 'decline'] });
  });
});
