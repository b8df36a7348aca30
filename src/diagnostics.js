// The health-check window: runs the check on request, shows it group by group with verdicts and
// help, spots a wedged stream, and copies or sends the report for support.
import { $, button, element } from './shared/dom.js';
import { errorText, invoke, windowCall } from './shared/host.js';
import * as rules from './diagnostics_rules.js';
import { fillVersionBar, render } from './diagnostics_view.js';

const state = {
  lastResult: null,
};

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

async function run() {
  const button = $('runBtn');
  button.disabled = true;
  button.textContent = 'Running…';
  $('results').replaceChildren(element('p', 'placeholder', 'Running checks…'));
  try {
    const answer = await invoke('run_health_check');
    const report = JSON.parse(answer);
    if (!rules.isObject(report)) throw new Error('the report is not an object');
    state.lastResult = report;
    fillVersionBar(report.runtime, report.recent_state);
    render(report, doRestart);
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
  await writeClipboard(rules.buildPlainSummary(state.lastResult));
  setFeedback('Copied to clipboard.', 'ok');
}

function showReference(id) {
  const line = $('feedback');
  clearTimeout(feedbackTimer);
  feedbackTimer = null;
  line.style.color = '#15803d';
  const copy = button('copy-ref', '⧉');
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
    showReference(rules.text(id));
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
      setProbe('✓ ' + rules.text(message), 'ok');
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
    await windowCall('close');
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
window.quendalDiagnostics = rules;
