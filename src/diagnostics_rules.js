// The health check's rules: the verdicts, thresholds, help texts and the plain-text summary of a
// report, with no drawing.
import { metaContent } from './shared/dom.js';

const setting = (name) => metaContent('quendal-' + name);
const HOSTS = {
  service: setting('service-host'),
  xsi: setting('known-xsi-host'),
  releases: setting('release-store-host'),
  fontCss: setting('font-css-host'),
  fontFiles: setting('font-file-host'),
  maker: setting('maker-site-host'),
};

export const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
export const objectOr = (value) => (isObject(value) ? value : {});
export const text = (value) => (value === undefined || value === null ? '' : String(value));

export function iconFor(status) {
  if (status === 'ok') return { symbol: '✓', cls: 'ok' };
  if (status === 'warn') return { symbol: '!', cls: 'warn' };
  if (status === 'fail') return { symbol: '✗', cls: 'fail' };
  return { symbol: '–', cls: 'skip' };
}
export const INFO = { symbol: '·', cls: 'skip' };

export function formatDuration(s) {
  if (s < 60) return s + 's';
  if (s < 3600) return Math.floor(s / 60) + 'm ' + (s % 60) + 's';
  return Math.floor(s / 3600) + 'h ' + Math.floor((s % 3600) / 60) + 'm';
}

export function formatAge(s) {
  if (s < 5) return 'just now';
  if (s < 60) return s + 's ago';
  if (s < 3600) return Math.floor(s / 60) + 'm ago';
  return Math.floor(s / 3600) + 'h ago';
}

export function helpFor(label) {
  if (label === HOSTS.service)
    return (
      'Cannot reach Halverin. Popups will not appear. Check Wi-Fi, VPN, firewall, and any antivirus. Whitelist ' +
      HOSTS.service +
      '.'
    );
  if (label === HOSTS.xsi)
    return (
      'Cannot reach BroadWorks directly. Hold/Resume/End buttons may fail. Whitelist ' +
      HOSTS.xsi +
      ' OR confirm proxy fallback works.'
    );
  if (label === HOSTS.releases) return 'Cannot fetch app updates. App will work but will not auto-update.';
  if (label === HOSTS.fontCss || label === HOSTS.fontFiles) return 'Popup may look unstyled but will still appear.';
  if (label === HOSTS.maker) return 'Cannot reach our website. Network is broadly unable to reach the public internet.';
  return '';
}

// Which wedge banner the report calls for: 'locked', 'wedged' or none.
export function wedgeKind(report) {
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
  const locked = tail
    .split('\n')
    .slice(-30)
    .some((line) => line.includes('STREAM LOCKED'));
  return locked ? 'locked' : 'wedged';
}

export function streamRows(recent) {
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

// The row of the release manifest item: ✓ while the newest signed manifest is fresh, ! once it is
// stale (updates may be held back), – before any was seen; none for a report without the item.
export function updateManifestRow(item) {
  if (!isObject(item)) return null;
  const version = text(item.newest_version);
  const released = text(item.newest_release_time).slice(0, 10);
  const seen = version ? 'version ' + version + (released ? ' · released ' + released : '') : '';
  if (item.status === 'ok') return { status: 'ok', label: 'Signed release manifest', detail: seen || 'fresh' };
  if (item.status === 'stale')
    return {
      status: 'warn',
      label: 'Signed release manifest',
      detail: seen || 'stale',
      help: text(item.message),
    };
  return { status: 'skip', label: 'Signed release manifest', detail: text(item.message) || 'none seen yet' };
}

export function popupOnScreen(position, monitors) {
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

export function buildPlainSummary(report) {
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
  lines.push(
    'Transport: ' + (transport === 'websocket' ? 'WebSocket' : transport === undefined ? 'unknown' : text(transport)),
  );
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
