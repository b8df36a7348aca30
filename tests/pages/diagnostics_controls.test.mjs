import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { openDiagnostics, ranWith, report, runCheck } from './diagnostics_page.mjs';
import { NO_PROBLEMS, SETTINGS, problemsOf, useBrowser } from './harness.mjs';

const shared = useBrowser();
const open = (stub = {}) => openDiagnostics(shared, stub);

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
    const summaryOf = (report) =>
      page.evaluate(async (rr) => (await import('./diagnostics_rules.js')).buildPlainSummary(rr), report);
    assert.equal(await summaryOf(r), expected);
    const signedOut = await summaryOf({ identity: { logged_in: false } });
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
      window.quendal.invoke = (command, args) =>
        command === 'run_health_check' ? Promise.reject('probe client down') : real(command, args);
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
      await page.waitForFunction((n) => window.__quendalStub.calls.length >= n, expected.length, { timeout: 10_000 });
      const calls = (await opened.calls()).map((c) => (c.method === 'invoke' ? c.args[0] : c.method));
      assert.deepEqual(calls, expected, name);
    } finally {
      await opened.close();
    }
  }
});
