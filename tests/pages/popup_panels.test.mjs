// The popup's side panels: History and AI notes, the window widening to the left and back, and the
// position save that stays away from a widened window.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { axeFindings, LIFECYCLE_CALL, popupSuite } from './popup_page.mjs';

const { withPopup } = popupSuite();

const HISTORY = {
  timeline: [
    {
      type: 'call',
      call: {
        direction: 'Incoming',
        status: 'NO_ANSWER',
        extension_name: 'Front desk',
        extension: 201,
        duration: 0,
        start_time: '2026-10-12T09:05:00Z',
        journey: [{ summary: '   ' }, { transcription: '  ' + 'x'.repeat(300) + '  ' }],
      },
    },
    {
      type: 'call',
      call: {
        direction: 'outgoing',
        status: 'answered',
        extension: '305',
        duration: '61',
        start_time: '2026-10-11T15:30:00Z',
        journey: [{ transcription: 'not this', summary: '' }, { summary: '  <b>Asked</b> about the invoice  ' }],
      },
    },
    {
      type: 'sms',
      message: {
        direction: 'incoming',
        channel: 'WhatsApp',
        sent_time: '2026-10-10T08:00:00Z',
        body: '<img src=x onerror=alert(1)>',
      },
    },
    { type: 'sms', message: { direction: 'outgoing', sent_time: '2026-10-09T08:00:00Z' } },
    { type: 'fax', fax: {} },
    { type: 'call' },
    null,
  ],
  counts: { calls: 2, messages: 2 },
  days: 30,
};

// What the History list shows, one value per item.
const historyItems = (page) =>
  page.$$eval('#historyList > li', (items) =>
    items.map((item) => ({
      cls: item.className,
      arrow: item.querySelector('.hist-arrow')?.textContent,
      label: item.querySelector('.hist-label')?.textContent,
      tag: item.querySelector('.hist-tag')?.textContent,
      meta: item.querySelector('.hist-meta')?.textContent,
      box: item.querySelector('.hist-summary, .hist-body')?.textContent,
      text: item.textContent,
    })),
  );

const GEOMETRY = {
  'window.innerSize': { value: { width: 350, height: 248 } },
  'window.scaleFactor': { value: 1 },
  'window.outerPosition': { value: { x: 1500, y: 800 } },
};

test('History opens from its button, widens the window to the left and draws the timeline as text', async () => {
  const answers = { ...GEOMETRY, get_caller_history: { value: JSON.stringify(HISTORY) } };
  await withPopup({ answers }, async (popup) => {
    await popup.page.click('#historyBtn');
    await popup.settle();
    assert.deepEqual(await popup.invokes('get_caller_history'), [{ number: '5551234567' }]);
    assert.deepEqual(await popup.invokes('window.setSize'), [{ width: 700, height: 248 }]);
    assert.deepEqual(await popup.invokes('window.setPosition'), [{ x: 1150, y: 800 }]);
    assert.ok(await popup.visible('#historyPanel'));
    assert.ok(await popup.page.$eval('#historyBtn', (b) => b.classList.contains('active')));
    assert.ok(await popup.page.$eval('#popupShell', (s) => s.classList.contains('history-open')));
    assert.equal(await popup.text('#historySub'), '2 calls · 2 messages · last 30 days');

    const items = await historyItems(popup.page);
    assert.equal(items.length, 4, 'unknown types and items without their object are skipped');
    assert.deepEqual(
      items.map((i) => [i.cls, i.arrow, i.label, i.tag]),
      [
        ['hist-item hist-call missed', '↓', 'Missed', undefined],
        ['hist-item hist-call outgoing', '↑', 'Outgoing', undefined],
        ['hist-item hist-msg incoming', '↓', 'Incoming WhatsApp', 'MSG'],
        ['hist-item hist-msg outgoing', '↑', 'Outgoing SMS', 'MSG'],
      ],
    );
    assert.equal(items[0].meta, 'With: Front desk · 201 Duration: 0s');
    assert.equal(items[0].box, 'x'.repeat(260) + '…', 'a transcription excerpt when no leg has a summary');
    assert.equal(items[1].meta, 'With: 305 Duration: 1m 1s');
    assert.equal(items[1].box, '<b>Asked</b> about the invoice', 'service text stays text');
    assert.equal(items[2].box, '<img src=x onerror=alert(1)>');
    assert.equal(items[3].box, undefined);
    assert.equal(await popup.page.$$eval('#historyList img, #historyList b', (n) => n.length), 0);
    const missedColour = await popup.page.$eval('.hist-call.missed .hist-arrow', (a) => getComputedStyle(a).color);
    assert.equal(missedColour, 'rgb(180, 35, 24)');

    assert.deepEqual(await axeFindings(popup, ['#historyPanel']), []);
    await popup.screenshot('popup-history.png');

    // The button toggles it shut: the window goes back to its size and place.
    await popup.page.click('#historyBtn');
    await popup.settle();
    assert.deepEqual((await popup.invokes('window.setSize')).at(-1), { width: 350, height: 248 });
    assert.deepEqual((await popup.invokes('window.setPosition')).at(-1), { x: 1500, y: 800 });
    assert.ok(!(await popup.visible('#historyPanel')));
    // A second opening does not fetch again.
    await popup.page.click('#historyBtn');
    await popup.settle();
    assert.equal((await popup.invokes('get_caller_history')).length, 1);
    const logs = await popup.logs();
    assert.ok(logs.includes('HISTORY_OPEN: ok remote=5551234567'));
    assert.ok(logs.includes('HISTORY_FETCH: ok calls=2 msgs=2'));
    assert.ok(logs.includes('HISTORY_CLOSE: ok'));
  });
});

test('on a 1.5 scale the kept size is logical and the shift physical; the right edge stays put', async () => {
  const answers = {
    'window.innerSize': { value: { width: 525, height: 372 } },
    'window.scaleFactor': { value: 1.5 },
    'window.outerPosition': { value: { x: 2000, y: 900 } },
    get_caller_history: { value: '{}' },
  };
  await withPopup({ answers }, async (popup) => {
    await popup.page.click('#historyBtn');
    await popup.settle();
    assert.deepEqual(await popup.invokes('window.setSize'), [{ width: 700, height: 248 }]);
    assert.deepEqual(await popup.invokes('window.setPosition'), [{ x: 1475, y: 900 }]);
    // The physical right edge: 1475 + 700 x 1.5 = 2525 = 2000 + 525.
    assert.equal(await popup.text('#historySub'), '0 calls · 0 messages · last 90 days');
    assert.equal(await popup.text('#historyList'), '📅No previous contact found');
    await popup.page.click('#historyCloseBtn');
    await popup.settle();
    assert.deepEqual((await popup.invokes('window.setSize')).at(-1), { width: 350, height: 248 });
    assert.deepEqual((await popup.invokes('window.setPosition')).at(-1), { x: 2000, y: 900 });
  });
});

test('a panel whose geometry cannot be read still opens at the default size and closes to 350 x 248', async () => {
  const answers = { 'window.innerSize': { error: 'no window' }, get_caller_history: { value: '{}' } };
  await withPopup({ answers }, async (popup) => {
    await popup.page.click('#historyBtn');
    await popup.settle();
    await popup.page.click('#historyCloseBtn');
    await popup.settle();
    assert.deepEqual(await popup.invokes('window.setSize'), [
      { width: 700, height: 248 },
      { width: 350, height: 248 },
    ]);
    assert.deepEqual(await popup.invokes('window.setPosition'), []);
    assert.ok((await popup.logs()).includes('HISTORY_OPEN: size/pos read error - no window'));
  });
});

test('the History sub-line and the durations read as the table says', async () => {
  await withPopup({}, async (popup) => {
    const subLines = await popup.page.evaluate(async () => {
      const { renderHistoryTimeline } = await import('./popup_panels_view.js');
      return [
        { counts: { calls: 1, messages: 2 }, days: 30 },
        { counts: { calls: 3, messages: 1 } },
        { days: 0 },
        { counts: 'none', days: 7 },
      ].map((data) => {
        renderHistoryTimeline(data);
        return document.getElementById('historySub').textContent;
      });
    });
    assert.deepEqual(subLines, [
      '1 call · 2 messages · last 30 days',
      '3 calls · 1 message · last 90 days',
      '0 calls · 0 messages · last 0 days',
      '0 calls · 0 messages · last 7 days',
    ]);
    const durations = await popup.page.evaluate(async () => {
      const { formatDurationSec } = await import('./popup_format.js');
      return [0, 59, 60, 61, 3600, 3660, 3661, 7322, -5, 'abc', null, '61.9', 59.9].map(formatDurationSec);
    });
    assert.deepEqual(durations, [
      '0s',
      '59s',
      '1m',
      '1m 1s',
      '1h',
      '1h 1m',
      '1h 1m',
      '2h 2m',
      '0s',
      '0s',
      '0s',
      '1m 1s',
      '59s',
    ]);
  });
});

test('History arrows: red when missed, the incoming blue for incoming, the outgoing blue otherwise', async () => {
  const call = (direction, status) => ({ type: 'call', call: { direction, status } });
  const message = (direction) => ({ type: 'sms', message: { direction } });
  const timeline = [
    call('incoming', 'missed'),
    call('incoming', 'answered'),
    call('outgoing', 'answered'),
    call('', ''),
    message('incoming'),
    message('outgoing'),
  ];
  const answers = { ...GEOMETRY, get_caller_history: { value: JSON.stringify({ timeline }) } };
  await withPopup({ answers }, async (popup) => {
    await popup.page.click('#historyBtn');
    await popup.settle();
    const arrows = await popup.page.$$eval('#historyList .hist-arrow', (all) =>
      all.map((a) => [a.textContent, getComputedStyle(a).color]),
    );
    assert.deepEqual(arrows, [
      ['↓', 'rgb(180, 35, 24)'],
      ['↓', 'rgb(73, 120, 177)'],
      ['↑', 'rgb(107, 176, 206)'],
      ['•', 'rgb(107, 176, 206)'],
      ['↓', 'rgb(73, 120, 177)'],
      ['↑', 'rgb(107, 176, 206)'],
    ]);
  });
});

test('AI notes: the first item of the meta line is bold, whether or not it is the agent', async () => {
  const at = '2026-10-13T11:05:00Z';
  for (const [note, bold, rest] of [
    [{ agent_name: 'Ava', at, sent_to: '201' }, 'Ava', /^ · .+ · sent to 201$/],
    [{ at, sent_to: '201' }, /^\d{1,2}:05\b/, /^ · sent to 201$/],
    [{ sent_to: '201' }, 'sent to 201', /^$/],
  ]) {
    await withPopup({ answers: GEOMETRY }, async (popup) => {
      await popup.emit('handoff-update', { call_id: '42', handoff: { via_agent: true, summary: 'S', ...note } });
      await popup.settle();
      const meta = await popup.page.$eval('#aiBody .ai-meta', (m) => ({
        bold: m.querySelector('strong')?.textContent,
        boldFirst: m.firstChild?.nodeName,
        rest: [...m.childNodes]
          .slice(1)
          .map((n) => n.textContent)
          .join(''),
      }));
      assert.equal(meta.boldFirst, 'STRONG');
      if (typeof bold === 'string') assert.equal(meta.bold, bold);
      else assert.match(meta.bold, bold);
      assert.match(meta.rest, rest);
    });
  }
});

test('a failed history fetch shows the host text in red, says Error, and the next opening fetches again', async () => {
  const failure = 'Server returned an unexpected response (likely an upstream timeout). Please try again in a moment.';
  await withPopup({ answers: { ...GEOMETRY, get_caller_history: { error: failure } } }, async (popup) => {
    await popup.page.click('#historyBtn');
    await popup.settle();
    assert.equal(await popup.text('#historyList .panel-error'), failure);
    assert.equal(await popup.text('#historySub'), 'Error');
    assert.ok((await popup.logs()).includes('HISTORY_FETCH: error - ' + failure));
    await popup.page.click('#historyBtn');
    await popup.settle();
    await popup.answer('get_caller_history', { value: '{"counts":{"calls":1,"messages":0}}' });
    await popup.page.click('#historyBtn');
    await popup.settle();
    assert.equal((await popup.invokes('get_caller_history')).length, 2);
    assert.equal(await popup.text('#historySub'), '1 call · 0 messages · last 90 days');
  });
});

test('an internal number has no History button and an opening is refused', async () => {
  const data = { ...LIFECYCLE_CALL, remote_number: '1001' };
  await withPopup({ data, answers: GEOMETRY }, async (popup) => {
    assert.ok(!(await popup.visible('#historyBtn')));
    await popup.page.evaluate(async () => (await import('./popup_panels.js')).openHistory());
    await popup.settle();
    const logs = await popup.logs();
    assert.ok(logs.includes('HISTORY_BTN: hidden, internal/short number=1001'));
    assert.ok(logs.includes('HISTORY_OPEN: skipped, internal/short number=1001'));
    assert.deepEqual(await popup.invokes('window.setSize'), []);
    assert.deepEqual(await popup.invokes('get_caller_history'), []);
  });
});

const NOTE = {
  via_agent: true,
  notes: true,
  pending: false,
  agent_name: 'Ava',
  summary: '  Wants to <i>move</i> the delivery.  ',
  at: '2026-10-13T11:05:00Z',
  sent_to: '201',
  transcript: [
    { role: 'agent', text: 'How can I help?' },
    { role: 'caller', text: 'About Thursday.' },
    { role: 'caller', text: '' },
  ],
};

test('AI notes: a pending note waits, the ready one opens the panel once by itself', async () => {
  await withPopup({ answers: GEOMETRY }, async (popup) => {
    assert.ok(await popup.page.$eval('#aiBtn', (b) => b.disabled && b.classList.contains('off')));
    await popup.emit('handoff-update', { call_id: '42', handoff: { ...NOTE, pending: true } });
    await popup.settle();
    assert.ok(await popup.visible('#aiTag'));
    assert.ok(!(await popup.visible('#aiPanel')));
    assert.ok(await popup.page.$eval('#aiBtn', (b) => b.disabled));

    await popup.emit('handoff-update', { call_id: '42', handoff: NOTE });
    await popup.settle();
    assert.ok(await popup.visible('#aiPanel'));
    assert.ok(
      await popup.page.$eval(
        '#aiBtn',
        (b) => !b.disabled && b.classList.contains('ready') && b.classList.contains('active'),
      ),
    );
    assert.equal(await popup.text('#aiPanelTitle'), 'AI notes · Ava');
    assert.equal(await popup.text('#aiBody .ai-summary'), 'Wants to <i>move</i> the delivery.');
    const meta = await popup.text('#aiBody .ai-meta');
    assert.match(meta, /^Ava · .+ · sent to 201$/);
    assert.deepEqual(
      await popup.page.$$eval('#aiBody .ai-line', (lines) => lines.map((l) => [l.className, l.textContent])),
      [
        ['ai-line agent', 'AgentHow can I help?'],
        ['ai-line caller', 'CallerAbout Thursday.'],
      ],
    );
    assert.deepEqual(await axeFindings(popup, ['#aiPanel']), []);

    // Closed by the user, a later note only redraws: no second automatic opening.
    await popup.page.click('#aiCloseBtn');
    await popup.settle();
    await popup.emit('handoff-update', { call_id: '42', handoff: { ...NOTE, summary: 'Second note' } });
    await popup.settle();
    assert.ok(!(await popup.visible('#aiPanel')));
    await popup.page.click('#aiBtn');
    await popup.settle();
    assert.equal(await popup.text('#aiBody .ai-summary'), 'Second note');
    const logs = await popup.logs();
    assert.ok(logs.includes('HANDOFF: via agent, note pending'));
    assert.ok(logs.includes('HANDOFF: note received summary_len=38 transcript=3'));
    assert.equal(logs.filter((l) => l === 'AI_OPEN: ok').length, 2);
  });
});

test('AI notes: another call, switched-off notes and a note without content', async () => {
  await withPopup({ answers: GEOMETRY }, async (popup) => {
    await popup.emit('handoff-update', { call_id: '43', handoff: NOTE });
    await popup.emit('handoff-update', { call_id: '42', handoff: { via_agent: false, summary: 'x' } });
    await popup.settle();
    assert.ok(!(await popup.visible('#aiTag')));
    assert.ok((await popup.logs()).includes('HANDOFF_UPDATE: IGNORED - event for call 43, we are call 42'));

    await popup.emit('handoff-update', { call_id: '42', handoff: { via_agent: true, notes: false } });
    await popup.settle();
    assert.equal(
      await popup.page.$eval('#aiBtn', (b) => b.title),
      'This call came through the AI agent. Its notes are switched off on the agent.',
    );
    assert.ok(await popup.page.$eval('#aiBtn', (b) => b.disabled));
    await popup.emit('handoff-update', { call_id: '42', handoff: { via_agent: true } });
    await popup.settle();
    assert.equal(await popup.text('#aiBody'), 'The agent handed this call off without notes.');
  });
});

// The button's words name the agent of the note now in force: a later note without a name never
// borrows the name of an earlier one.
test('AI notes: switched-off notes name the current note\'s agent, or "the AI agent"', async () => {
  const offTitle = (name) => `This call came through ${name}. Its notes are switched off on the agent.`;
  await withPopup({ answers: GEOMETRY }, async (popup) => {
    const cases = [
      [{ via_agent: true, notes: false, agent_name: 'Ava' }, offTitle('Ava')],
      [{ via_agent: true, notes: false }, offTitle('the AI agent')],
      [{ via_agent: true, pending: true, agent_name: 'Bo' }, offTitle('the AI agent')],
      [{ via_agent: true, notes: false, agent_name: '' }, offTitle('the AI agent')],
      [{ via_agent: true, notes: false, agent_name: 7 }, offTitle('7')],
    ];
    for (const [handoff, title] of cases) {
      await popup.emit('handoff-update', { call_id: '42', handoff });
      await popup.settle();
      assert.equal(await popup.page.$eval('#aiBtn', (b) => b.title), title, JSON.stringify(handoff));
    }
    // The panel's title keeps the last name a note gave.
    assert.equal(await popup.text('#aiPanelTitle'), 'AI notes · 7');
  });
});

test('AI notes: a note that arrives while minimised enables the button without opening the panel', async () => {
  await withPopup({ answers: GEOMETRY }, async (popup) => {
    await popup.page.click('#minimizeBtn');
    await popup.settle();
    await popup.emit('handoff-update', { call_id: '42', handoff: NOTE });
    await popup.settle();
    assert.ok(!(await popup.visible('#aiPanel')));
    assert.ok(await popup.page.$eval('#aiBtn', (b) => !b.disabled));
    assert.deepEqual(
      (await popup.logs()).filter((l) => l.startsWith('AI_OPEN')),
      [],
    );
    // Expanded again, the note does not open by itself later either.
    await popup.page.click('#minimizeBtn');
    await popup.emit('handoff-update', { call_id: '42', handoff: NOTE });
    await popup.settle();
    assert.ok(!(await popup.visible('#aiPanel')));
  });
});

test('AI notes: the buffered note is read at start-up until one is applied', async () => {
  const buffered = JSON.stringify({ call_id: '42', handoff: NOTE });
  await withPopup({ answers: { ...GEOMETRY, get_pending_handoff: { value: '' } } }, async (popup) => {
    await popup.run(0);
    assert.equal((await popup.invokes('get_pending_handoff')).length, 1);
    await popup.answer('get_pending_handoff', { value: buffered });
    await popup.run(300);
    await popup.run(5000);
    assert.deepEqual(await popup.invokes('get_pending_handoff'), [{ callId: '42' }, { callId: '42' }]);
    assert.ok(await popup.visible('#aiPanel'));
  });
});

test('opening the AI panel while History is open closes History first and ends 700 wide, right edge fixed', async () => {
  const answers = { ...GEOMETRY, get_caller_history: { value: '{}' } };
  await withPopup({ answers }, async (popup) => {
    await popup.page.click('#historyBtn');
    await popup.settle();
    // The window now reads wider and further left, as a real one would.
    await popup.answer('window.innerSize', { value: { width: 350, height: 248 } });
    await popup.emit('handoff-update', { call_id: '42', handoff: NOTE });
    await popup.settle();
    assert.ok(!(await popup.visible('#historyPanel')));
    assert.ok(await popup.visible('#aiPanel'));
    assert.deepEqual(await popup.invokes('window.setSize'), [
      { width: 700, height: 248 },
      { width: 350, height: 248 },
      { width: 700, height: 248 },
    ]);
    assert.deepEqual(await popup.invokes('window.setPosition'), [
      { x: 1150, y: 800 },
      { x: 1500, y: 800 },
      { x: 1150, y: 800 },
    ]);
    const logs = await popup.logs();
    assert.ok(logs.indexOf('HISTORY_CLOSE: ok') < logs.indexOf('AI_OPEN: ok'));
  });
});

// Presses on the header as the start of a drag would.
const pressDragHandle = (page) =>
  page.$eval('#headerTitle', (title) => title.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })));

test('only a move the user made by dragging is saved, and never that of a widened or docked window', async () => {
  const answers = { ...GEOMETRY, get_caller_history: { value: '{}' }, 'window.currentMonitor': { value: null } };
  await withPopup({ answers }, async (popup) => {
    // The host stacking the popup: no save.
    await popup.emit('window-moved', { x: 10, y: 20 });
    await popup.run(1000);
    assert.deepEqual(await popup.invokes('save_popup_position'), []);

    // A drag: saved once the window rests.
    await pressDragHandle(popup.page);
    await popup.emit('window-moved', { x: 30, y: 40 });
    await popup.emit('window-moved', { x: 31, y: 41 });
    await popup.run(499);
    assert.deepEqual(await popup.invokes('save_popup_position'), []);
    await popup.run(1);
    assert.deepEqual(await popup.invokes('save_popup_position'), [{ x: 31, y: 41 }]);

    // The next host move after that drag is not the user's.
    await popup.emit('window-moved', { x: 50, y: 60 });
    await popup.run(1000);
    assert.equal((await popup.invokes('save_popup_position')).length, 1);

    // A widened window dragged by the user: not saved.
    await popup.page.click('#historyBtn');
    await popup.settle();
    await pressDragHandle(popup.page);
    await popup.emit('window-moved', { x: 70, y: 80 });
    await popup.run(1000);
    assert.equal((await popup.invokes('save_popup_position')).length, 1);
    await popup.page.click('#historyCloseBtn');
    await popup.settle();

    // The docked bar of a minimised popup: not saved.
    await popup.page.click('#minimizeBtn');
    await popup.settle();
    await pressDragHandle(popup.page);
    await popup.emit('window-moved', { x: 90, y: 1000 });
    await popup.run(1000);
    assert.equal((await popup.invokes('save_popup_position')).length, 1);
  });
});

for (const [look, media, outgoingColour] of [
  ['in the default look', { contrast: 'no-preference' }, 'rgb(107, 176, 206)'],
  ['where the desktop asks for more contrast', { contrast: 'more' }, 'rgb(47, 95, 153)'],
]) {
  test(`${look}, the popup, its "+ Add" and History pass axe`, async () => {
    const timeline = [
      { type: 'call', call: { direction: 'outgoing', status: 'answered', extension: '305', duration: 61 } },
    ];
    const answers = { ...GEOMETRY, get_caller_history: { value: JSON.stringify({ timeline, days: 7 }) } };
    await withPopup({ data: LIFECYCLE_CALL, answers }, async (popup) => {
      await popup.page.emulateMedia(media);
      assert.ok(await popup.visible('#noRecordMsg .add-contact-btn'));
      // The AI button's accessible name is its own wording, not its label's, so it is left out here.
      const parts = ['.popup-header', '#callerNumber', '#noRecordMsg', '.zone-links', '.zone-controls', '.branding'];
      assert.deepEqual(await axeFindings(popup, parts), []);
      await popup.page.click('#historyBtn');
      await popup.settle();
      assert.deepEqual(await axeFindings(popup, ['#historyPanel']), []);
      const outgoing = await popup.page.$eval('.hist-item.outgoing .hist-arrow', (a) => getComputedStyle(a).color);
      assert.equal(outgoing, outgoingColour);
    });
  });
}
