// The health-check window drawn from its store: the report group by group, the wedge banner, the
// version bar, the buttons, the probe line and the feedback line. Clicks go to the page's declared
// actions.
import { $, button, element } from './shared/dom.js';
import { actions, state } from './diagnostics_store.js';
import {
  INFO,
  helpFor,
  iconFor,
  isObject,
  objectOr,
  popupOnScreen,
  streamRows,
  text,
  updateManifestRow,
  wedgeKind,
} from './diagnostics_rules.js';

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
    {
      status: identity.xsi_canonical_match ? 'ok' : 'warn',
      label: 'Canonical XSI ID',
      detail: text(identity.xsi_user_id),
    },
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
          help: "The webview is required to render popups. It comes with Quendal's packages: reinstall Quendal.",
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
    else
      rows.push({
        info: true,
        label: 'Monitor ' + m.index,
        detail: m.width + '×' + m.height + ' @ (' + m.x + ',' + m.y + ')',
      });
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

function renderUpdates(report) {
  const row = updateManifestRow(report.update_manifest);
  return row ? group('Updates', [row]) : null;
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
  let label;
  if (kind === 'locked') {
    title = '⚠ Another instance is using your account';
    paragraph =
      'This Quendal is signed in, but another instance — usually an older copy still running from before the last update, or Quendal running on a second PC with the same login — currently owns the live stream. Call popups will arrive on the OTHER instance, not this one. Quit Quendal on the other machine (or end any stray "quendal" processes in the desktop\'s system monitor), then restart this one.';
    label = 'Restart This Instance';
  } else {
    title = '⚠ Connection appears wedged';
    paragraph =
      "You're signed in, but the live stream that delivers call events isn't running on this machine. This usually means a background task crashed silently. The cleanest fix is a quick restart — your session will be preserved and you'll be back in <5 seconds.";
    label = 'Restart App Now';
  }
  const restart = button('btn', label);
  restart.id = 'wedgeRestartBtn';
  restart.addEventListener('click', () => actions.restart());
  banner.append(element('h2', '', title), element('p', '', paragraph), restart);
  slot.append(banner);
}

function drawReport(report) {
  renderWedge(report);
  const groups = [
    renderNetwork(report),
    renderIdentity(report),
    renderRuntime(report),
    renderRecent(report),
    renderDisplay(report),
    renderUpdates(report),
  ].filter((node) => node !== null);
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

// The busy buttons: their text while a request is under way.
const BUSY_TEXTS = {
  testPopup: ['testPopupBtn', 'Creating…'],
  testSse: ['testSseBtn', 'Testing…'],
  send: ['sendLogsBtn', 'Sending…'],
};

const FEEDBACK_COLOURS = { ok: '#16a34a', warn: '#ea580c', err: '#dc2626', sent: '#15803d' };

// Whether `node` was last drawn for `key`; if not, it is marked as drawn for it now.
function drawnFor(node, key) {
  if (node.dataset.drawnFor === key) return true;
  node.dataset.drawnFor = key;
  return false;
}

function drawResults() {
  if (drawnFor($('results'), String(state.resultsRevision)) || state.run === 'idle') return;
  if (state.run === 'running') {
    $('results').replaceChildren(element('p', 'placeholder', 'Running checks…'));
  } else if (state.run === 'failed') {
    $('results').replaceChildren(element('p', 'error', state.runError));
  } else {
    fillVersionBar(state.report.runtime, state.report.recent_state);
    drawReport(state.report);
  }
}

function referenceLine(reference) {
  const copy = button('copy-ref', '⧉');
  copy.id = 'copyRefBtn';
  copy.title = 'Copy reference';
  copy.setAttribute('aria-label', 'Copy reference');
  copy.addEventListener('click', async () => {
    await actions.copyText(reference);
    copy.classList.add('copied');
    setTimeout(() => copy.classList.remove('copied'), 1200);
  });
  return [document.createTextNode('Sent. Reference: '), element('span', 'reference', reference), copy];
}

function drawFeedback() {
  if (state.feedback === null) return;
  const { text, kind, reference } = state.feedback;
  const line = $('feedback');
  if (drawnFor(line, JSON.stringify([text, kind, reference]))) return;
  line.style.color = FEEDBACK_COLOURS[kind];
  if (reference !== null) line.replaceChildren(...referenceLine(reference));
  else line.textContent = text;
}

// The window's one render.
export function render() {
  const run = $('runBtn');
  run.disabled = state.run === 'running';
  if (state.run !== 'idle') run.textContent = state.run === 'running' ? 'Running…' : 'Run Again';
  $('copyBtn').disabled = state.report === null;
  const sendButton = $('sendLogsBtn');
  sendButton.disabled = state.report === null || state.busy.has('send');
  for (const [name, [id, busyText]] of Object.entries(BUSY_TEXTS)) {
    const node = $(id);
    if (node.dataset.idleText === undefined) node.dataset.idleText = node.textContent;
    node.textContent = state.busy.has(name) ? busyText : node.dataset.idleText;
    if (name !== 'send') node.disabled = state.busy.has(name);
  }
  const probe = $('probeResult');
  probe.textContent = state.probe.text;
  probe.className = 'probe-line' + (state.probe.kind ? ' ' + state.probe.kind : '');
  drawResults();
  drawFeedback();
}
