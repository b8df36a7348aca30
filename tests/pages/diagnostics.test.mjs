import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';

import { NO_PROBLEMS, SETTINGS, openPage, problemsOf, useBrowser } from './harness.mjs';

const require = createRequire(import.meta.url);
const AXE_SOURCE = require('fs').readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const shared = useBrowser();
const open = (stub = {}) =>
  openPage(shared.browser, shared.servers[0], '/diagnostics.html', { stub, viewport: { width: 620, height: 720 } });

// A health report as the program hands it over: every group filled, nothing wrong.
function report(overrides = {}) {
  const base = {
    generated_at: '2026-12-16T10:11:12.345+01:00',
    identity: {
      company_id: 7,
      expires_at: '2027-01-02T03:04:05Z',
      extension: '204',
      logged_in: true,
      user_id: 'ann@example.com',
      xsi_canonical_match: true,
      xsi_user_id: 'ann@example.com',
    },
    log_tail: '[2026-12-16 10:11:00.000] APP START v0.11.5',
    network: [
      { label: SETTINGS.service_host, status: 'ok', latency_ms: 41, http_code: 200 },
      { label: SETTINGS.known_xsi_host, status: 'ok', latency_ms: 87, http_code: 401 },
    ],
    recent_state: {
      display: {
        last_popup_position: { height: 248, width: 350, x: 100, y: 50 },
        monitor_count: 1,
        monitors: [{ height: 1080, index: 0, name: 'HDMI-1', scale_factor: 1.0, width: 1920, x: 0, y: 0 }],
      },
      last_popup_log: '(none in current log)',
      last_reachability_log: '(none yet, run the check above)',
      stream: {
        frames_received_since_connect: 12,
        last_frame_seconds_ago: 3,
        stream_uptime_seconds: 4000,
        transport: 'websocket',
      },
      stream_errors_last_10_min: 0,
    },
    runtime: {
      app_uptime_seconds: 4100,
      app_version: '0.11.5',
      exe_path: '/opt/quendal/quendal',
      hostname: 'desk-7',
      os: 'linux',
      webview2_status: 'ok',
      webview2_version: '6.4.2',
    },
    session_check: {
      expired: false,
      expires_at: '2027-01-02T03:04:05Z',
      status: 'ok',
      token_present: true,
      xsi_password_in_keyring: true,
    },
  };
  return Object.assign(base, overrides);
}

const withStream = (stream, extra = {}) => {
  const r = report(extra);
  r.recent_state.stream = stream;
  return r;
};

const ranWith = (value) => ({ answers: { 'invoke:run_health_check': { value: JSON.stringify(value) } } });

async function runCheck(page) {
  await page.click('#runBtn');
  await page.waitForFunction(() => document.getElementById('runBtn').textContent === 'Run Again');
}

// The rows of a group as [mark, label, detail] and the help boxes as ['help', text].
const groupRows = (page, title) =>
  page.evaluate((wanted) => {
    const section = [...document.querySelectorAll('#results .group')].find((g) => g.querySelector('h2').textContent === wanted);
    if (!section) return null;
    return [...section.querySelectorAll('li')].map((li) =>
      li.classList.contains('help')
        ? ['help', li.textContent]
        : [li.querySelector('.mark').textContent, li.querySelector('.label').textContent, li.querySelector('.detail')?.textContent ?? ''],
    );
  }, title);

async function seriousAxeViolations(page) {
  // Through the debugging protocol, which the page's content policy does not govern.
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(AXE_SOURCE);
  const result = await page.evaluate(async () => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    // The verdict marks and the feedback line wear the colours the window is defined with.
    .map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(' ')).filter((t) => !/\.mark\.(ok|warn|fail|skip)|#feedback/.test(t)) }))
    .filter((v) => v.nodes.length > 0);
}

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
      ['help', `Cannot reach Halverin. Popups will not appear. Check Wi-Fi, VPN, firewall, and any antivirus. Whitelist ${SETTINGS.service_host}.`],
      ['✗', SETTINGS.known_xsi_host, 'refused'],
      ['help', `Cannot reach BroadWorks directly. Hold/Resume/End buttons may fail. Whitelist ${SETTINGS.known_xsi_host} OR confirm proxy fallback works.`],
      ['✗', SETTINGS.maker_site_host, 'dns'],
      ['help', 'Cannot reach our website. Network is broadly unable to reach the public internet.'],
      ['✗', SETTINGS.font_file_host, 'dns'],
      ['help', 'Popup may look unstyled but will still appear.'],
    ]);
    assert.deepEqual(await groupRows(page, 'App & runtime'), [
      ['✓', 'App version', '0.11.5'],
      ['✗', 'WebView2 runtime', 'NOT INSTALLED'],
      ['help', `WebView2 is required to render popups. Download it from ${SETTINGS.webview2_download_url} and reinstall Quendal.`],
      ['✓', 'Operating system', 'linux'],
    ]);
    assert.equal(await page.textContent('#vbWebview'), 'NOT INSTALLED');
  } finally {
    await opened.close();
  }
});

test('the wedge banner appears at its boundaries', async () => {
  const lines = (n, lockedAt) =>
    Array.from({ length: n }, (_, i) => (i === n - lockedAt ? 'STREAM LOCKED by another instance' : 'line ' + i)).join('\n');
  const idle = { frames_received_since_connect: 0, stream_uptime_seconds: 0, transport: 'websocket', last_frame_seconds_ago: null };
  const cases = [
    ['uptime 119', withStream(idle, { runtime: { ...report().runtime, app_uptime_seconds: 119 } }), null],
    ['uptime 120', withStream(idle, { runtime: { ...report().runtime, app_uptime_seconds: 120 } }), 'wedged'],
    ['locked in the 30th line from the end', withStream(idle, { log_tail: lines(40, 30) }), 'locked'],
    ['locked in the 31st line from the end', withStream(idle, { log_tail: lines(40, 31) }), 'wedged'],
    ['signed out', withStream(idle, { identity: { logged_in: false } }), null],
    ['a frame received', withStream({ ...idle, frames_received_since_connect: 1 }), null],
    ['stream uptime absent', withStream({ frames_received_since_connect: 0 }), null],
    ['no stream object', (() => { const r = report(); delete r.recent_state.stream; return r; })(), null],
    ['a log tail that is not text', withStream(idle, { log_tail: 42 }), 'wedged'],
  ];
  const opened = await open();
  try {
    const kinds = await opened.page.evaluate(
      (all) => all.map(([name, r]) => [name, window.quendalDiagnostics.wedgeKind(r)]),
      cases.map(([name, r]) => [name, r]),
    );
    assert.deepEqual(kinds, cases.map(([name, , kind]) => [name, kind]));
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
        assert.match(await page.textContent('#wedgeBanner p'), /kill any stray "quendal.exe" processes in Task Manager\), then restart this one\.$/);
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
  const stream = (fields) => ({ frames_received_since_connect: 5, stream_uptime_seconds: 10, transport: 'websocket', ...fields });
  const cases = [
    ['age 29', stream({ last_frame_seconds_ago: 29 }), 0, ['✓', 'Last frame received', '29s ago']],
    ['age 30', stream({ last_frame_seconds_ago: 30 }), 0, ['!', 'Last frame received', '30s ago']],
    ['age 299', stream({ last_frame_seconds_ago: 299 }), 0, ['!', 'Last frame received', '4m ago']],
    ['age 300', stream({ last_frame_seconds_ago: 300 }), 0, ['✗', 'Last frame received', '5m ago']],
    ['age null', stream({ last_frame_seconds_ago: null }), 0, ['!', 'Last frame received', 'never']],
    ['frames 0, uptime 120', stream({ frames_received_since_connect: 0, stream_uptime_seconds: 120 }), 0, ['!', 'Stream frames received this session', '0']],
    ['frames 0, uptime 121', stream({ frames_received_since_connect: 0, stream_uptime_seconds: 121 }), 0, ['✗', 'Stream frames received this session', '0']],
    ['one error', stream({}), 1, ['!', '1 stream errors in last 10 min', '']],
    ['two errors', stream({}), 2, ['!', '2 stream errors in last 10 min', '']],
    ['three errors', stream({}), 3, ['✗', '3 stream errors in last 10 min', '']],
  ];
  for (const [name, s, errors, expected] of cases) {
    const r = withStream(s);
    r.recent_state.stream_errors_last_10_min = errors;
    const opened = await open(ranWith(r));
    try {
      const { page } = opened;
      await runCheck(page);
      const rows = await groupRows(page, 'Stream health');
      assert.ok(rows.some((row) => JSON.stringify(row) === JSON.stringify(expected)), `${name}: ${JSON.stringify(rows)}`);
      const helps = rows.filter((row) => row[0] === 'help').map((row) => row[1]);
      const oneWay = name === 'frames 0, uptime 121';
      assert.equal(helps.some((h) => h.startsWith('Stream has been connected over 2 minutes')), oneWay, name);
      assert.equal(helps.some((h) => h.startsWith('Your stream keeps disconnecting.')), errors >= 3, name);
      if (oneWay) assert.equal(await page.textContent('#results .group li.help b'), 'Test Stream');
    } finally {
      await opened.close();
    }
  }
});

test('durations and ages read in their units', async () => {
  const opened = await open();
  try {
    const got = await opened.page.evaluate(() => {
      const d = window.quendalDiagnostics;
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
  for (const [x, y, onScreen] of [
    [-1920, 0, true],
    [1919, 1079, true],
    [1920, 10, false],
    [10, 1080, false],
    [-1921, 10, false],
  ]) {
    const opened = await open(ranWith(at(x, y)));
    try {
      const { page } = opened;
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
    } finally {
      await opened.close();
    }
  }
});

test('the plain summary lists every group; Copy Summary puts it on the clipboard', async () => {
  const r = report();
  r.network.push({ label: 'a-label-that-is-longer-than-28-chars.example', status: 'warn' });
  r.identity.xsi_canonical_match = false;
  r.session_check.xsi_password_in_keyring = false;
  const expected = [
    '=== Quendal Health Check ===',
    'Version: 0.11.5',
    'Machine: desk-7 · linux',
    'WebView2: 6.4.2',
    'Generated: 2026-12-16T10:11:12.345+01:00',
    '',
    '-- Network --',
    '[OK] ' + SETTINGS.service_host.padEnd(28) + ' 41ms',
    '[OK] ' + SETTINGS.known_xsi_host.padEnd(28) + ' 87ms',
    '[FAIL] a-label-that-is-longer-than-28-chars.example BLOCKED',
    '',
    '-- Sign-in --',
    '[OK]   Signed in as ann@example.com (ext 204)',
    '[WARN] Canonical XSI: ann@example.com',
    '[OK] Session token (expires 2027-01-02T03:04:05Z)',
    '[WARN] XSI credentials in keyring',
    '',
    '-- Stream health --',
    'Transport: WebSocket',
    'Stream errors in last 10 min: 0',
    'Frames received this session: 12',
    'Stream uptime: 1h 6m',
    'Last frame: just now',
    '',
    '-- Display --',
    'Monitors: 1',
    '  #0: 1920x1080 at (0,0)',
    'Last popup at: (100,50) 350x248',
  ].join('\n');
  const opened = await open(ranWith(r));
  try {
    const { page, context } = opened;
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    assert.equal(await page.evaluate((rr) => window.quendalDiagnostics.buildPlainSummary(rr), r), expected);
    const signedOut = await page.evaluate(() => window.quendalDiagnostics.buildPlainSummary({ identity: { logged_in: false } }));
    assert.match(signedOut, /\n-- Sign-in --\nNot signed in\.\n\n-- Stream health --\nTransport: unknown\n/);
    await runCheck(page);
    await page.click('#copyBtn');
    await page.waitForFunction(() => document.getElementById('feedback').textContent === 'Copied to clipboard.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected);
    assert.equal(await page.$eval('#feedback', (e) => getComputedStyle(e).color), 'rgb(22, 163, 74)');
  } finally {
    await opened.close();
  }
});

test('Send posts the report of the last successful run and shows the reference', async () => {
  const r = report();
  const opened = await open({
    answers: {
      ...ranWith(r).answers,
      'invoke:send_logs_and_diag': { value: 'D-20261216-101112-1A2C' },
    },
  });
  try {
    const { page, context } = opened;
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await runCheck(page);
    // A later run that fails keeps the last report, and Copy and Send stay enabled.
    await page.evaluate(() => {
      const real = window.quendal.invoke;
      window.quendal.invoke = (command, args) => (command === 'run_health_check' ? Promise.reject('probe client down') : real(command, args));
    });
    await runCheck(page);
    assert.equal(await page.textContent('#results'), 'Health check failed: probe client down');
    assert.equal(await page.$eval('#results .error', (e) => getComputedStyle(e).color), 'rgb(220, 38, 38)');
    assert.equal(await page.isEnabled('#sendLogsBtn'), true);
    await page.click('#sendLogsBtn');
    await page.waitForSelector('#copyRefBtn');
    assert.equal(await page.textContent('#feedback'), 'Sent. Reference: D-20261216-101112-1A2C⧉');
    assert.equal(await page.textContent('#feedback .reference'), 'D-20261216-101112-1A2C');
    assert.equal(await page.getAttribute('#copyRefBtn', 'title'), 'Copy reference');
    assert.equal(await page.textContent('#sendLogsBtn'), 'Send Logs to Support');
    const sends = (await opened.calls()).filter((c) => c.method === 'invoke' && c.args[0] === 'send_logs_and_diag');
    assert.deepEqual(sends, [{ method: 'invoke', args: ['send_logs_and_diag', { payload: JSON.stringify(r) }] }]);
    await page.click('#copyRefBtn');
    await page.waitForFunction(() => document.getElementById('copyRefBtn').classList.contains('copied'));
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'D-20261216-101112-1A2C');
    assert.deepEqual(await seriousAxeViolations(page), []);
  } finally {
    await opened.close();
  }
});

test('a refused send, test and restart show their error texts', async () => {
  const opened = await open({
    answers: {
      ...ranWith(report()).answers,
      'invoke:send_logs_and_diag': { error: 'server returned 500' },
      'invoke:test_popup': { error: 'No active session' },
      'invoke:test_sse_event': { value: 'Test frame arrived in 120 ms' },
      'invoke:restart_app': { error: 'no executable' },
    },
  });
  try {
    const { page } = opened;
    await runCheck(page);
    await page.click('#sendLogsBtn');
    await page.waitForFunction(() => document.getElementById('feedback').textContent !== '');
    assert.equal(await page.textContent('#feedback'), 'Send failed: server returned 500');
    assert.equal(await page.$eval('#feedback', (e) => getComputedStyle(e).color), 'rgb(220, 38, 38)');
    await page.click('#testPopupBtn');
    await page.waitForFunction(() => document.getElementById('probeResult').textContent.startsWith('✗'));
    assert.equal(await page.textContent('#probeResult'), '✗ No active session');
    assert.equal(await page.getAttribute('#probeResult', 'class'), 'probe-line fail');
    assert.equal(await page.textContent('#testPopupBtn'), 'Test Popup');
    await page.click('#testSseBtn');
    await page.waitForFunction(() => document.getElementById('probeResult').textContent.startsWith('✓'));
    assert.equal(await page.textContent('#probeResult'), '✓ Test frame arrived in 120 ms');
    assert.equal(await page.getAttribute('#probeResult', 'class'), 'probe-line ok');
    await page.click('#restartAppBtn');
    await page.waitForFunction(() => document.getElementById('probeResult').textContent.startsWith('Restart'));
    assert.equal(await page.textContent('#probeResult'), 'Restart failed: no executable');
    assert.deepEqual(await problemsOf(opened), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});

test('Close asks the window to close, falls back to the command, and asks once more after 500 ms', async () => {
  for (const [name, answers, expected] of [
    ['a window that closes', { 'window.close': { value: null } }, ['window.close', 'close_diagnostics_window']],
    [
      'a refused close',
      { 'window.close': { error: 'not allowed' }, 'invoke:close_diagnostics_window': { error: 'gone' } },
      ['window.close', 'close_diagnostics_window', 'close_diagnostics_window'],
    ],
  ]) {
    const opened = await open({ answers });
    try {
      const { page } = opened;
      await page.click('#closeBtn');
      await page.waitForFunction(
        (n) => window.__quendalStub.calls.length >= n,
        expected.length,
        { timeout: 10_000 },
      );
      const calls = (await opened.calls()).map((c) => (c.method === 'invoke' ? c.args[0] : c.method));
      assert.deepEqual(calls, expected, name);
    } finally {
      await opened.close();
    }
  }
});
