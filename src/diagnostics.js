'use strict';

// The health-check window: runs the check on request, shows it group by group with verdicts and
// help, spots a wedged stream, and copies or sends the report for support.
(function () {
  const bridge = window.quendal;
  const $ = (id) => document.getElementById(id);

  const state = {
    lastResult: null,
  };

  const setting = (name) => {
    const meta = document.querySelector('meta[name="quendal-' + name + '"]');
    return meta ? meta.content : '';
  };
  const HOSTS = {
    service: setting('service-host'),
    xsi: setting('known-xsi-host'),
    releases: setting('release-store-host'),
    fontCss: setting('font-css-host'),
    fontFiles: setting('font-file-host'),
    maker: setting('maker-site-host'),
    webview2Download: setting('webview2-download-url'),
  };

  const invoke = (command, args) => {
    if (!bridge || typeof bridge.invoke !== 'function') return Promise.reject('the program cannot be reached');
    return Promise.resolve().then(() => bridge.invoke(command, args || {}));
  };
  const errorText = (error) => (error && typeof error === 'object' && 'message' in error ? error.message : String(error));
  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  const objectOr = (value) => (isObject(value) ? value : {});
  const text = (value) => (value === undefined || value === null ? '' : String(value));

  // ---- Rules -----------------------------------------------------------------------------------

  function iconFor(status) {
    if (status === 'ok') return { symbol: '✓', cls: 'ok' };
    if (status === 'warn') return { symbol: '!', cls: 'warn' };
    if (status === 'fail') return { symbol: '✗', cls: 'fail' };
    return { symbol: '–', cls: 'skip' };
  }
  const INFO = { symbol: '·', cls: 'skip' };

  function formatDuration(s) {
    if (s < 60) return s + 's';
    if (s < 3600) return Math.floor(s / 60) + 'm ' + (s % 60) + 's';
    return Math.floor(s / 3600) + 'h ' + Math.floor((s % 3600) / 60) + 'm';
  }

  function formatAge(s) {
    if (s < 5) return 'just now';
    if (s < 60) return s + 's ago';
    if (s < 3600) return Math.floor(s / 60) + 'm ago';
    return Math.floor(s / 3600) + 'h ago';
  }

  function helpFor(label) {
    if (label === HOSTS.service)
      return 'Cannot reach Halverin. Popups will not appear. Check Wi-Fi, VPN, firewall, and any antivirus. Whitelist ' + HOSTS.service + '.';
    if (label === HOSTS.xsi)
      return 'Cannot reach BroadWorks directly. Hold/Resume/End buttons may fail. Whitelist ' + HOSTS.xsi + ' OR confirm proxy fallback works.';
    if (label === HOSTS.releases) return 'Cannot fetch app updates. App will work but will not auto-update.';
    if (label === HOSTS.fontCss || label === HOSTS.fontFiles) return 'Popup may look unstyled but will still appear.';
    if (label === HOSTS.maker) return 'Cannot reach our website. Network is broadly unable to reach the public internet.';
    return '';
  }

  // Which wedge banner the report calls for: 'locked', 'wedged' or none.
  function wedgeKind(report) {
    const runtime = objectOr(report.runtime);
    const recent = objectOr(report.recent_state);
    const uptime = typeof runtime.app_uptime_seconds === 'number' ? runtime.app_uptime_seconds : 0;
    if (!isObject(recent.stream)) return null;
    const stream = recent.stream;
    const wedged =
      uptime >= 120 &&
      stream.frames_received_since_connect === 0 &&
      stream.stream_uptime_seconds === 0 &&
      objectOr(report.identity).logged_in === true;
    if (!wedged) return null;
    const tail = typeof report.log_tail === 'string' ? report.log_tail : '';
    const locked = tail.split('\n').slice(-30).some((line) => line.includes('STREAM LOCKED'));
    return locked ? 'locked' : 'wedged';
  }

  function streamRows(recent) {
    const stream = objectOr(recent.stream);
    const n = typeof recent.stream_errors_last_10_min === 'number' ? recent.stream_errors_last_10_min : 0;
    const frames = typeof stream.frames_received_since_connect === 'number' ? stream.frames_received_since_connect : 0;
    const uptime = typeof stream.stream_uptime_seconds === 'number' ? stream.stream_uptime_seconds : 0;
    const age = stream.last_frame_seconds_ago;
    const rows = [];
    if (n === 0) rows.push({ status: 'ok', label: 'No recent stream errors', detail: '' });
    else if (n <= 2) rows.push({ status: 'warn', label: n + ' stream errors in last 10 min', detail: '' });
    else
      rows.push({
        status: 'fail',
        label: n + ' stream errors in last 10 min',
        detail: '',
        help: 'Your stream keeps disconnecting. Often a corporate firewall, VPN, or antivirus dropping long-lived connections.',
      });
    const oneWay = uptime > 120 && frames === 0;
    rows.push({
      status: oneWay ? 'fail' : frames > 0 ? 'ok' : 'warn',
      label: 'Stream frames received this session',
      detail: String(frames),
    });
    if (uptime > 0) rows.push({ info: true, label: 'Stream uptime', detail: formatDuration(uptime) });
    if (age !== undefined && age !== null)
      rows.push({
        status: age < 30 ? 'ok' : age < 300 ? 'warn' : 'fail',
        label: 'Last frame received',
        detail: formatAge(age),
      });
    else rows.push({ status: 'warn', label: 'Last frame received', detail: 'never' });
    return { rows, oneWay };
  }

  function popupOnScreen(position, monitors) {
    return monitors.some(
      (m) =>
        isObject(m) &&
        !('error' in m) &&
        m.x <= position.x &&
        position.x < m.x + m.width &&
        m.y <= position.y &&
        position.y < m.y + m.height,
    );
  }

  function buildPlainSummary(report) {
    const runtime = objectOr(report.runtime);
    const recent = objectOr(report.recent_state);
    const stream = objectOr(recent.stream);
    const display = objectOr(recent.display);
    const identity = objectOr(report.identity);
    const check = objectOr(report.session_check);
    const lines = [
      '=== Quendal Health Check ===',
      'Version: ' + text(runtime.app_version),
      'Machine: ' + (text(runtime.hostname) || 'unknown') + ' · ' + text(runtime.os),
      'WebView2: ' + (runtime.webview2_status === 'ok' ? text(runtime.webview2_version) : 'NOT INSTALLED'),
      'Generated: ' + text(report.generated_at),
      '',
      '-- Network --',
    ];
    for (const entry of Array.isArray(report.network) ? report.network : []) {
      const e = objectOr(entry);
      const ok = e.status === 'ok';
      const detail = ok ? text(e.latency_ms) + 'ms' : text(e.error) || 'BLOCKED';
      lines.push('[' + (ok ? 'OK' : 'FAIL') + '] ' + text(e.label).padEnd(28, ' ') + ' ' + detail);
    }
    lines.push('', '-- Sign-in --');
    if (identity.logged_in) {
      lines.push('[OK]   Signed in as ' + text(identity.user_id) + ' (ext ' + text(identity.extension) + ')');
      lines.push('[' + (identity.xsi_canonical_match ? 'OK' : 'WARN') + '] Canonical XSI: ' + text(identity.xsi_user_id));
      lines.push('[' + text(check.status).toUpperCase() + '] Session token (expires ' + text(check.expires_at) + ')');
      lines.push('[' + (check.xsi_password_in_keyring ? 'OK' : 'WARN') + '] XSI credentials in keyring');
    } else {
      lines.push('Not signed in.');
    }
    lines.push('', '-- Stream health --');
    const transport = stream.transport;
    lines.push('Transport: ' + (transport === 'websocket' ? 'WebSocket' : transport === undefined ? 'unknown' : text(transport)));
    lines.push('Stream errors in last 10 min: ' + text(recent.stream_errors_last_10_min ?? 0));
    lines.push('Frames received this session: ' + text(stream.frames_received_since_connect ?? 0));
    if (stream.stream_uptime_seconds !== undefined && stream.stream_uptime_seconds !== 0)
      lines.push('Stream uptime: ' + formatDuration(stream.stream_uptime_seconds));
    if (stream.last_frame_seconds_ago !== undefined && stream.last_frame_seconds_ago !== null)
      lines.push('Last frame: ' + formatAge(stream.last_frame_seconds_ago));
    lines.push('', '-- Display --');
    lines.push('Monitors: ' + text(display.monitor_count ?? 0));
    for (const m of Array.isArray(display.monitors) ? display.monitors : []) {
      if (!isObject(m) || 'error' in m) continue;
      lines.push('  #' + m.index + ': ' + m.width + 'x' + m.height + ' at (' + m.x + ',' + m.y + ')');
    }
    if (isObject(display.last_popup_position)) {
      const p = display.last_popup_position;
      lines.push('Last popup at: (' + p.x + ',' + p.y + ') ' + p.width + 'x' + p.height);
    }
    return lines.join('\n');
  }

  // ---- Drawing ---------------------------------------------------------------------------------

  function element(tag, cls, content) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (content !== undefined) node.textContent = content;
    return node;
  }

  function rowNode(row) {
    const mark = row.info ? INFO : iconFor(row.status);
    const li = element('li', 'row' + (row.full ? ' full' : ''));
    li.append(element('span', 'mark ' + mark.cls, mark.symbol), element('span', 'label', row.label));
    if (row.detail !== undefined && row.detail !== '') li.append(element('span', 'detail', row.detail));
    return li;
  }

  function helpNode(content) {
    const li = element('li', 'help');
    if (Array.isArray(content)) li.append(...content);
    else li.textContent = content;
    return li;
  }

  function group(title, rows, closingHelp) {
    const section = element('section', 'group');
    section.append(element('h2', '', title));
    const list = element('ul');
    for (const row of rows) {
      list.append(rowNode(row));
      if (row.help !== undefined) list.append(helpNode(row.help));
    }
    if (closingHelp) list.append(helpNode(closingHelp));
    section.append(list);
    return section;
  }

  function renderNetwork(report) {
    const rows = (Array.isArray(report.network) ? report.network : []).map((entry) => {
      const e = objectOr(entry);
      const label = text(e.label);
      if (e.status === 'ok') return { status: 'ok', label, detail: 'Reachable · ' + text(e.latency_ms) + 'ms' };
      return { status: e.status, label, detail: text(e.error) || 'BLOCKED', full: true, help: helpFor(label) };
    });
    return group('Network reachability', rows);
  }

  function renderIdentity(report) {
    const identity = objectOr(report.identity);
    if (!identity.logged_in)
      return group('Sign-in & identity', [{ status: 'skip', label: 'Not signed in', detail: 'checks skipped' }]);
    const check = objectOr(report.session_check);
    return group('Sign-in & identity', [
      { status: 'ok', label: 'Signed in as ' + text(identity.user_id), detail: 'ext ' + text(identity.extension) },
      { status: identity.xsi_canonical_match ? 'ok' : 'warn', label: 'Canonical XSI ID', detail: text(identity.xsi_user_id) },
      {
        status: check.status,
        label: 'Session token',
        detail: check.status === 'ok' ? 'valid · expires ' + text(check.expires_at).slice(0, 10) : 'incomplete',
      },
      {
        status: check.xsi_password_in_keyring ? 'ok' : 'warn',
        label: 'XSI credentials in keyring',
        detail: check.xsi_password_in_keyring ? 'present' : 'missing',
      },
    ]);
  }

  function renderRuntime(report) {
    const runtime = objectOr(report.runtime);
    const webview =
      runtime.webview2_status === 'ok'
        ? { status: 'ok', label: 'WebView2 runtime', detail: text(runtime.webview2_version) }
        : {
            status: 'fail',
            label: 'WebView2 runtime',
            detail: 'NOT INSTALLED',
            help: 'WebView2 is required to render popups. Download it from ' + HOSTS.webview2Download + ' and reinstall Quendal.',
          };
    return group('App & runtime', [
      { status: 'ok', label: 'App version', detail: text(runtime.app_version) },
      webview,
      { status: 'ok', label: 'Operating system', detail: text(runtime.os) },
    ]);
  }

  function renderRecent(report) {
    const { rows, oneWay } = streamRows(objectOr(report.recent_state));
    const closing = oneWay
      ? [
          document.createTextNode(
            'Stream has been connected over 2 minutes without receiving a single frame. Server is pushing events but bytes are not reaching this app — almost certainly a one-way blocked connection (corporate firewall, VPN, AV deep-packet-inspection). Click ',
          ),
          element('b', '', 'Test Stream'),
          document.createTextNode(' above to confirm.'),
        ]
      : null;
    return group('Stream health', rows, closing);
  }

  function renderDisplay(report) {
    const display = objectOr(objectOr(report.recent_state).display);
    const monitors = Array.isArray(display.monitors) ? display.monitors : [];
    const rows = [{ status: 'ok', label: 'Monitors detected', detail: text(display.monitor_count ?? 0) }];
    for (const entry of monitors) {
      const m = objectOr(entry);
      if ('error' in m) rows.push({ status: 'fail', label: 'Monitor list error', detail: text(m.error) });
      else rows.push({ info: true, label: 'Monitor ' + m.index, detail: m.width + '×' + m.height + ' @ (' + m.x + ',' + m.y + ')' });
    }
    if (isObject(display.last_popup_position)) {
      const p = display.last_popup_position;
      const onScreen = popupOnScreen(p, monitors);
      const row = {
        status: onScreen ? 'ok' : 'fail',
        label: 'Last popup position',
        detail: '(' + p.x + ',' + p.y + ') ' + p.width + '×' + p.height,
      };
      if (!onScreen)
        row.help =
          'Last popup was placed at coordinates outside every detected monitor. Likely cause: monitor was disconnected after the popup setting was saved. Open Settings and re-pick a monitor.';
      rows.push(row);
    }
    return group('Display', rows);
  }

  function renderWedge(report) {
    const slot = $('wedgeBanner');
    slot.replaceChildren();
    const kind = wedgeKind(report);
    if (!kind) return;
    const banner = element('div', 'wedge');
    banner.setAttribute('role', 'alert');
    let title;
    let paragraph;
    let button;
    if (kind === 'locked') {
      title = '⚠ Another instance is using your account';
      paragraph =
        'This Quendal is signed in, but another instance — usually an older copy still running from before the last update, or Quendal running on a second PC with the same login — currently owns the live stream. Call popups will arrive on the OTHER instance, not this one. Quit Quendal on the other machine (or kill any stray "quendal.exe" processes in Task Manager), then restart this one.';
      button = 'Restart This Instance';
    } else {
      title = '⚠ Connection appears wedged';
      paragraph =
        "You're signed in, but the live stream that delivers call events isn't running on this machine. This usually means a background task crashed silently. The cleanest fix is a quick restart — your session will be preserved and you'll be back in <5 seconds.";
      button = 'Restart App Now';
    }
    const restart = element('button', 'btn', button);
    restart.type = 'button';
    restart.id = 'wedgeRestartBtn';
    restart.addEventListener('click', doRestart);
    banner.append(element('h2', '', title), element('p', '', paragraph), restart);
    slot.append(banner);
  }

  function render(report) {
    renderWedge(report);
    const groups = [renderNetwork(report), renderIdentity(report), renderRuntime(report), renderRecent(report), renderDisplay(report)];
    $('results').replaceChildren(...groups);
  }

  function fillVersionBar(runtime, recent) {
    if (!isObject(runtime)) return;
    $('vbVersion').textContent = text(runtime.app_version) || '—';
    $('vbMachine').textContent = (text(runtime.hostname) || '—') + (text(runtime.os) ? ' · ' + text(runtime.os) : '');
    $('vbWebview').textContent = runtime.webview2_status === 'ok' ? text(runtime.webview2_version) : 'NOT INSTALLED';
    $('vbExe').textContent = text(runtime.exe_path) || '—';
    const transport = text(objectOr(objectOr(recent).stream).transport);
    $('vbTransport').textContent = transport === 'websocket' ? 'WebSocket' : transport || '—';
    $('versionBar').hidden = false;
  }

  // ---- Lines -----------------------------------------------------------------------------------

  let feedbackTimer = null;
  function setFeedback(message, kind) {
    const line = $('feedback');
    line.style.color = kind === 'err' ? '#dc2626' : kind === 'warn' ? '#ea580c' : '#16a34a';
    line.replaceChildren();
    line.textContent = message;
    clearTimeout(feedbackTimer);
    feedbackTimer = null;
    if (message) feedbackTimer = setTimeout(() => (line.textContent = ''), 4000);
  }

  function setProbe(message, kind) {
    const line = $('probeResult');
    line.textContent = message;
    line.className = 'probe-line' + (kind ? ' ' + kind : '');
  }

  async function writeClipboard(value) {
    try {
      await navigator.clipboard.writeText(value);
      return;
    } catch (_) {
      // A refused clipboard write falls back to the document's copy command.
    }
    const area = document.createElement('textarea');
    area.value = value;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.left = '-9999px';
    document.body.append(area);
    area.select();
    try {
      document.execCommand('copy');
    } finally {
      area.remove();
    }
  }

  // ---- Controls --------------------------------------------------------------------------------

  async function run() {
    const button = $('runBtn');
    button.disabled = true;
    button.textContent = 'Running…';
    $('results').replaceChildren(element('p', 'placeholder', 'Running checks…'));
    try {
      const answer = await invoke('run_health_check');
      const report = JSON.parse(answer);
      if (!isObject(report)) throw new Error('the report is not an object');
      state.lastResult = report;
      fillVersionBar(report.runtime, report.recent_state);
      render(report);
      $('copyBtn').disabled = false;
      $('sendLogsBtn').disabled = false;
    } catch (error) {
      $('results').replaceChildren(element('p', 'error', 'Health check failed: ' + errorText(error)));
    } finally {
      button.disabled = false;
      button.textContent = 'Run Again';
    }
  }

  async function copySummary() {
    if (!state.lastResult) return;
    await writeClipboard(buildPlainSummary(state.lastResult));
    setFeedback('Copied to clipboard.', 'ok');
  }

  function showReference(id) {
    const line = $('feedback');
    clearTimeout(feedbackTimer);
    feedbackTimer = null;
    line.style.color = '#15803d';
    const copy = element('button', 'copy-ref', '⧉');
    copy.type = 'button';
    copy.id = 'copyRefBtn';
    copy.title = 'Copy reference';
    copy.setAttribute('aria-label', 'Copy reference');
    copy.addEventListener('click', async () => {
      await writeClipboard(id);
      copy.classList.add('copied');
      setTimeout(() => copy.classList.remove('copied'), 1200);
    });
    line.replaceChildren(document.createTextNode('Sent. Reference: '), element('span', 'reference', id), copy);
  }

  async function sendLogs() {
    if (!state.lastResult) return;
    const button = $('sendLogsBtn');
    button.disabled = true;
    button.textContent = 'Sending…';
    try {
      const id = await invoke('send_logs_and_diag', { payload: JSON.stringify(state.lastResult) });
      showReference(text(id));
    } catch (error) {
      setFeedback('Send failed: ' + errorText(error), 'err');
    } finally {
      button.disabled = false;
      button.textContent = 'Send Logs to Support';
    }
  }

  function testButton(id, busyLabel, waiting, command) {
    const button = $(id);
    const label = button.textContent;
    button.addEventListener('click', async () => {
      button.disabled = true;
      button.textContent = busyLabel;
      setProbe(waiting, '');
      try {
        const message = await invoke(command);
        setProbe('✓ ' + text(message), 'ok');
      } catch (error) {
        setProbe('✗ ' + errorText(error), 'fail');
      } finally {
        button.textContent = label;
        button.disabled = false;
      }
    });
  }

  async function doRestart() {
    try {
      await invoke('restart_app');
      setProbe('Restart command sent. App should relaunch in a moment.', 'ok');
    } catch (error) {
      setProbe('Restart failed: ' + errorText(error), 'fail');
    }
  }

  async function closeWindow() {
    try {
      if (!bridge || !bridge.window || typeof bridge.window.close !== 'function') throw new Error('no window');
      await bridge.window.close();
    } catch (_) {
      await invoke('close_diagnostics_window').catch(() => {});
    }
    setTimeout(() => invoke('close_diagnostics_window').catch(() => {}), 500);
  }

  $('runBtn').addEventListener('click', run);
  $('copyBtn').addEventListener('click', copySummary);
  $('sendLogsBtn').addEventListener('click', sendLogs);
  $('restartAppBtn').addEventListener('click', doRestart);
  $('closeBtn').addEventListener('click', closeWindow);
  testButton('testPopupBtn', 'Creating…', 'Creating test popup — watch your screen…', 'test_popup');
  testButton(
    'testSseBtn',
    'Testing…',
    'Asking the server to push a test frame to your live stream — waiting up to 5 seconds…',
    'test_sse_event',
  );

  // The page's rules, for the page tests.
  window.quendalDiagnostics = { iconFor, formatDuration, formatAge, helpFor, wedgeKind, buildPlainSummary };
})();
