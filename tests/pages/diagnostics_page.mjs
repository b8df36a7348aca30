// What the health-check page tests share: report fixtures shaped as the program hands them over,
// and ways to run the check, read the groups and ask axe-core about the page.
import { SETTINGS, openPage } from './harness.mjs';

export const openDiagnostics = (shared, stub = {}) =>
  openPage(shared.browser, shared.servers[0], '/diagnostics.html', { stub, viewport: { width: 620, height: 720 } });

// A health report as the program hands it over: every group filled, nothing wrong.
export function report(overrides = {}) {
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

export const withStream = (stream, extra = {}) => {
  const r = report(extra);
  r.recent_state.stream = stream;
  return r;
};

export const ranWith = (value) => ({ answers: { 'invoke:run_health_check': { value: JSON.stringify(value) } } });

// Lets the page's next run answer with `value`, on a page that is already open.
export const answerRunWith = (page, value) =>
  page.evaluate((text) => {
    const real = window.__realInvoke || (window.__realInvoke = window.quendal.invoke);
    window.quendal.invoke = (command, args) =>
      command === 'run_health_check' ? Promise.resolve(text) : real(command, args);
  }, JSON.stringify(value));

export async function runCheck(page) {
  await page.click('#runBtn');
  await page.waitForFunction(() => document.getElementById('runBtn').textContent === 'Run Again');
}

// The rows of a group as [mark, label, detail] and the help boxes as ['help', text].
export const groupRows = (page, title) =>
  page.evaluate((wanted) => {
    const section = [...document.querySelectorAll('#results .group')].find(
      (g) => g.querySelector('h2').textContent === wanted,
    );
    if (!section) return null;
    return [...section.querySelectorAll('li')].map((li) =>
      li.classList.contains('help')
        ? ['help', li.textContent]
        : [
            li.querySelector('.mark').textContent,
            li.querySelector('.label').textContent,
            li.querySelector('.detail')?.textContent ?? '',
          ],
    );
  }, title);
