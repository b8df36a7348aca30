import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import {
  answerRunWith,
  groupRows,
  openDiagnostics,
  ranWith,
  report,
  runCheck,
  withStream,
} from './diagnostics_page.mjs';
import { NO_PROBLEMS, SETTINGS, problemsOf, useBrowser } from './harness.mjs';

const shared = useBrowser();
const open = (stub = {}) => openDiagnostics(shared, stub);

test('the page starts idle: nothing runs, copy and send are disabled, the placeholder shows', async () => {
  const opened = await open();
  try {
    const { page } = opened;
    assert.equal(await page.title(), 'Halverin Quendal - Health Check');
    assert.equal(await page.textContent('h1'), 'Health Check');
    assert.equal(await page.innerText('h1'), 'HEALTH CHECK');
    assert.equal(await page.textContent('#results'), 'No results yet. Click Run Health Check above.');
    assert.equal(await page.textContent('#results b'), 'Run Health Check');
    assert.equal(await page.isHidden('#versionBar'), true);
    assert.equal(await page.isDisabled('#copyBtn'), true);
    assert.equal(await page.isDisabled('#sendLogsBtn'), true);
    assert.equal(await page.textContent('#wedgeBanner'), '');
    assert.deepEqual(await opened.calls(), []);
    // Copy and Send do nothing before a run.
    await page.$eval('#copyBtn', (b) => b.click());
    await page.$eval('#sendLogsBtn', (b) => b.click());
    assert.deepEqual(await opened.calls(), []);
    assert.deepEqual(await seriousAxeViolations(page), []);
    assert.deepEqual(await problemsOf(opened), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});

test('a run fills the version bar and draws every group', async () => {
  const r = report();
  r.network.push({ label: SETTINGS.release_store_host, status: 'warn', http_code: 503 });
  r.network.push({ label: SETTINGS.font_css_host, status: 'fail', error: 'timed out' });
  r.network.push({ label: 'http_client', status: 'fail', error: 'no client' });
  const opened = await open(ranWith(r));
  try {
    const { page } = opened;
    await runCheck(page);
    assert.equal(await page.isHidden('#versionBar'), false);
    assert.equal(await page.textContent('#vbVersion'), '0.11.5');
    assert.equal(await page.textContent('#vbTransport'), 'WebSocket');
    assert.equal(await page.textContent('#vbMachine'), 'desk-7 · linux');
    assert.equal(await page.textContent('#vbWebview'), '6.4.2');
    assert.equal(await page.textContent('#vbExe'), '/opt/quendal/quendal');
    assert.deepEqual(await groupRows(page, 'Network reachability'), [
      ['✓', SETTINGS.service_host, 'Reachable · 41ms'],
      ['✓', SETTINGS.known_xsi_host, 'Reachable · 87ms'],
      ['!', SETTINGS.release_store_host, 'BLOCKED'],
      ['help', 'Cannot fetch app updates. App will work but will not auto-update.'],
      ['✗', SETTINGS.font_css_host, 'timed out'],
      ['help', 'Popup may look unstyled but will still appear.'],
      ['✗', 'http_client', 'no client'],
      ['help', ''],
    ]);
    assert.doesNotMatch(await page.textContent('#results'), /503|401/);
    assert.deepEqual(await groupRows(page, 'Sign-in & identity'), [
      ['✓', 'Signed in as ann@example.com', 'ext 204'],
      ['✓', 'Canonical XSI ID', 'ann@example.com'],
      ['✓', 'Session token', 'valid · expires 2027-01-02'],
      ['✓', 'XSI credentials in keyring', 'present'],
    ]);
    assert.deepEqual(await groupRows(page, 'App & runtime'), [
      ['✓', 'App version', '0.11.5'],
      ['✓', 'WebView2 runtime', '6.4.2'],
      ['✓', 'Operating system', 'linux'],
    ]);
    assert.deepEqual(await groupRows(page, 'Stream health'), [
      ['✓', 'No recent stream errors', ''],
      ['✓', 'Stream frames received this session', '12'],
      ['·', 'Stream uptime', '1h 6m'],
      ['✓', 'Last frame received', 'just now'],
    ]);
    assert.deepEqual(await groupRows(page, 'Display'), [
      ['✓', 'Monitors detected', '1'],
      ['·', 'Monitor 0', '1920×1080 @ (0,0)'],
      ['✓', 'Last popup position', '(100,50) 350×248'],
    ]);
    assert.equal(await page.isEnabled('#copyBtn'), true);
    assert.equal(await page.isEnabled('#sendLogsBtn'), true);
    assert.deepEqual(await seriousAxeViolations(page), []);
    assert.deepEqual(await problemsOf(opened), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});

test('help texts name the build hosts; a service that is not reachable reads BLOCKED', async () => {
  const r = report({
    network: [
      { label: SETTINGS.service_host, status: 'warn', http_code: 500 },
      { label: SETTINGS.known_xsi_host, status: 'fail', error: 'refused' },
      { label: SETTINGS.maker_site_host, status: 'fail', error: 'dns' },
      { label: SETTINGS.font_file_host, status: 'fail', error: 'dns' },
    ],
  });
  r.runtime.webview2_status = 'missing';
  r.runtime.webview2_version = null;
  const opened = await open(ranWith(r));
  try {
    const { page } = opened;
    await runCheck(page);
    assert.deepEqual(await groupRows(page, 'Network reachability'), [
      ['!', SETTINGS.service_host, 'BLOCKED'],
      [
        'help',
        `Cannot reach Halverin. Popups will not appear. Check Wi-Fi, VPN, firewall, and any antivirus. Whitelist ${SETTINGS.service_host}.`,
      ],
      ['✗', SETTINGS.known_xsi_host, 'refused'],
      [
        'help',
        `Cannot reach BroadWorks directly. Hold/Resume/End buttons may fail. Whitelist ${SETTINGS.known_xsi_host} OR confirm proxy fallback works.`,
      ],
      ['✗', SETTINGS.maker_site_host, 'dns'],
      ['help', 'Cannot reach our website. Network is broadly unable to reach the public internet.'],
      ['✗', SETTINGS.font_file_host, 'dns'],
      ['help', 'Popup may look unstyled but will still appear.'],
    ]);
    assert.deepEqual(await groupRows(page, 'App & runtime'), [
      ['✓', 'App version', '0.11.5'],
      ['✗', 'WebView2 runtime', 'NOT INSTALLED'],
      ['help', "The webview is required to render popups. It comes with Quendal's packages: reinstall Quendal."],
      ['✓', 'Operating system', 'linux'],
    ]);
    assert.equal(await page.textContent('#vbWebview'), 'NOT INSTALLED');
  } finally {
    await opened.close();
  }
});

test('the wedge banner appears at its boundaries', async () => {
  const lines = (n, lockedAt) =>
    Array.from({ length: n }, (_, i) => (i === n - lockedAt ? 'STREAM LOCKED by another instance' : 'line ' + i)).join(
      '\n',
    );
  const idle = {
    frames_received_since_connect: 0,
    stream_uptime_seconds: 0,
    transport: 'websocket',
    last_frame_seconds_ago: null,
  };
  const cases = [
    ['uptime 119', withStream(idle, { runtime: { ...report().runtime, app_uptime_seconds: 119 } }), null],
    ['uptime 120', withStream(idle, { runtime: { ...report().runtime, app_uptime_seconds: 120 } }), 'wedged'],
    ['locked in the 30th line from the end', withStream(idle, { log_tail: lines(40, 30) }), 'locked'],
    ['locked in the 31st line from the end', withStream(idle, { log_tail: lines(40, 31) }), 'wedged'],
    ['signed out', withStream(idle, { identity: { logged_in: false } }), null],
    ['a frame received', withStream({ ...idle, frames_received_since_connect: 1 }), null],
    ['stream uptime absent', withStream({ frames_received_since_connect: 0 }), null],
    [
      'no stream object',
      (() => {
        const r = report();
        delete r.recent_state.stream;
        return r;
      })(),
      null,
    ],
    ['a log tail that is not text', withStream(idle, { log_tail: 42 }), 'wedged'],
  ];
  const opened = await open();
  try {
    const kinds = await opened.page.evaluate(
      async (all) => {
        const { wedgeKind } = await import('./diagnostics_rules.js');
        return all.map(([name, r]) => [name, wedgeKind(r)]);
      },
      cases.map(([name, r]) => [name, r]),
    );
    assert.deepEqual(
      kinds,
      cases.map(([name, , kind]) => [name, kind]),
    );
  } finally {
    await opened.close();
  }

  for (const [r, title, button] of [
    [cases[1][1], '⚠ Connection appears wedged', 'Restart App Now'],
    [cases[2][1], '⚠ Another instance is using your account', 'Restart This Instance'],
  ]) {
    const shown = await open({ answers: { ...ranWith(r).answers, 'invoke:restart_app': { value: null } } });
    try {
      const { page } = shown;
      await runCheck(page);
      assert.equal(await page.textContent('#wedgeBanner h2'), title);
      assert.equal(await page.textContent('#wedgeRestartBtn'), button);
      if (title.includes('Another'))
        assert.match(
          await page.textContent('#wedgeBanner p'),
          /end any stray "quendal" processes in the desktop's system monitor\), then restart this one\.$/,
        );
      await page.click('#wedgeRestartBtn');
      await page.waitForFunction(() => document.getElementById('probeResult').textContent !== '');
      assert.equal(await page.textContent('#probeResult'), 'Restart command sent. App should relaunch in a moment.');
      assert.deepEqual(await seriousAxeViolations(page), []);
    } finally {
      await shown.close();
    }
  }
});

test('stream verdicts at their boundaries', async () => {
  const stream = (fields) => ({
    frames_received_since_connect: 5,
    stream_uptime_seconds: 10,
    transport: 'websocket',
    ...fields,
  });
  const cases = [
    ['age 29', stream({ last_frame_seconds_ago: 29 }), 0, ['✓', 'Last frame received', '29s ago']],
    ['age 30', stream({ last_frame_seconds_ago: 30 }), 0, ['!', 'Last frame received', '30s ago']],
    ['age 299', stream({ last_frame_seconds_ago: 299 }), 0, ['!', 'Last frame received', '4m ago']],
    ['age 300', stream({ last_frame_seconds_ago: 300 }), 0, ['✗', 'Last frame received', '5m ago']],
    ['age null', stream({ last_frame_seconds_ago: null }), 0, ['!', 'Last frame received', 'never']],
    [
      'frames 0, uptime 120',
      stream({ frames_received_since_connect: 0, stream_uptime_seconds: 120 }),
      0,
      ['!', 'Stream frames received this session', '0'],
    ],
    [
      'frames 0, uptime 121',
      stream({ frames_received_since_connect: 0, stream_uptime_seconds: 121 }),
      0,
      ['✗', 'Stream frames received this session', '0'],
    ],
    ['one error', stream({}), 1, ['!', '1 stream errors in last 10 min', '']],
    ['two errors', stream({}), 2, ['!', '2 stream errors in last 10 min', '']],
    ['three errors', stream({}), 3, ['✗', '3 stream errors in last 10 min', '']],
  ];
  const opened = await open();
  try {
    const { page } = opened;
    for (const [name, s, errors, expected] of cases) {
      const r = withStream(s);
      r.recent_state.stream_errors_last_10_min = errors;
      await answerRunWith(page, r);
      await runCheck(page);
      const rows = await groupRows(page, 'Stream health');
      assert.ok(
        rows.some((row) => JSON.stringify(row) === JSON.stringify(expected)),
        `${name}: ${JSON.stringify(rows)}`,
      );
      const helps = rows.filter((row) => row[0] === 'help').map((row) => row[1]);
      const oneWay = name === 'frames 0, uptime 121';
      assert.equal(
        helps.some((h) => h.startsWith('Stream has been connected over 2 minutes')),
        oneWay,
        name,
      );
      assert.equal(
        helps.some((h) => h.startsWith('Your stream keeps disconnecting.')),
        errors >= 3,
        name,
      );
      if (oneWay) assert.equal(await page.textContent('#results .group li.help b'), 'Test Stream');
    }
  } finally {
    await opened.close();
  }
});

test('durations and ages read in their units', async () => {
  const opened = await open();
  try {
    const got = await opened.page.evaluate(async () => {
      const d = await import('./diagnostics_rules.js');
      return {
        durations: [0, 59, 60, 61, 3599, 3600, 3661, 90061].map(d.formatDuration),
        ages: [0, 4, 5, 59, 60, 3599, 3600, 7300].map(d.formatAge),
      };
    });
    assert.deepEqual(got.durations, ['0s', '59s', '1m 0s', '1m 1s', '59m 59s', '1h 0m', '1h 1m', '25h 1m']);
    assert.deepEqual(got.ages, ['just now', 'just now', '5s ago', '59s ago', '1m ago', '59m ago', '1h ago', '2h ago']);
  } finally {
    await opened.close();
  }
});

test('the last popup position is tested against monitors without errors, right edge excluded', async () => {
  const at = (x, y) => {
    const r = report();
    r.recent_state.display = {
      monitor_count: 3,
      monitors: [
        { error: 'no list' },
        { height: 1080, index: 1, name: '', scale_factor: null, width: 1920, x: -1920, y: 0 },
        { height: 1080, index: 2, name: 'B', scale_factor: 1.5, width: 1920, x: 0, y: 0 },
      ],
      last_popup_position: { height: 248, width: 350, x, y },
    };
    return r;
  };
  const opened = await open();
  try {
    const { page } = opened;
    for (const [x, y, onScreen] of [
      [-1920, 0, true],
      [1919, 1079, true],
      [1920, 10, false],
      [10, 1080, false],
      [-1921, 10, false],
    ]) {
      await answerRunWith(page, at(x, y));
      await runCheck(page);
      const rows = await groupRows(page, 'Display');
      assert.deepEqual(rows.slice(0, 4), [
        ['✓', 'Monitors detected', '3'],
        ['✗', 'Monitor list error', 'no list'],
        ['·', 'Monitor 1', '1920×1080 @ (-1920,0)'],
        ['·', 'Monitor 2', '1920×1080 @ (0,0)'],
      ]);
      assert.deepEqual(rows[4], [onScreen ? '✓' : '✗', 'Last popup position', `(${x},${y}) 350×248`]);
      assert.equal(rows.length, onScreen ? 5 : 6, `${x},${y}`);
    }
  } finally {
    await opened.close();
  }
});

test('the release manifest item reads fresh, stale with its help, or none seen', async () => {
  const fresh = {
    status: 'ok',
    message: 'a fresh signed release manifest was seen',
    newest_version: '0.12.0',
    newest_release_time: '2026-12-15T09:00:00Z',
    days_since_release: 3,
    last_verified_at: '2026-12-18T05:00:00Z',
  };
  const stale = {
    status: 'stale',
    message: 'no fresh signed release manifest for 10 days: updates may be blocked or held back',
    newest_version: '0.11.5',
    newest_release_time: '2026-12-08T09:00:00Z',
    days_since_release: 10,
    last_verified_at: null,
  };
  const none = { status: 'none', message: 'no signed release manifest has been seen yet' };
  const opened = await open();
  try {
    const { page } = opened;
    for (const [item, rows] of [
      [fresh, [['✓', 'Signed release manifest', 'version 0.12.0 · released 2026-12-15']]],
      [
        stale,
        [
          ['!', 'Signed release manifest', 'version 0.11.5 · released 2026-12-08'],
          ['help', 'no fresh signed release manifest for 10 days: updates may be blocked or held back'],
        ],
      ],
      [none, [['–', 'Signed release manifest', 'no signed release manifest has been seen yet']]],
      // A hostile item: wrong types draw as text, never as markup.
      [{ status: 'stale', newest_version: '<img src=x onerror=alert(1)>', message: 42 }, null],
    ]) {
      await answerRunWith(page, report({ update_manifest: item }));
      await runCheck(page);
      if (rows) assert.deepEqual(await groupRows(page, 'Updates'), rows, item.status);
      else {
        const drawn = await groupRows(page, 'Updates');
        assert.deepEqual(drawn[0], ['!', 'Signed release manifest', 'version <img src=x onerror=alert(1)>']);
        assert.equal(await page.$$eval('#results img', (images) => images.length), 0);
      }
      assert.deepEqual(await seriousAxeViolations(page), []);
    }
    // A report from a program without the item draws no such group.
    await answerRunWith(page, report());
    await runCheck(page);
    assert.equal(await page.$$eval('#results .group h2', (h) => h.some((e) => e.textContent === 'Updates')), false);
    assert.deepEqual(await problemsOf(opened), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});
