// The health-check window: runs the check on request, shows it group by group with verdicts and
// help, spots a wedged stream, and copies or sends the report for support. The state is the store's
// (diagnostics_store.js), drawn by diagnostics_view.js; this module holds the handlers and wires the
// page.
import { $ } from './shared/dom.js';
import { errorText, invoke, windowCall } from './shared/host.js';
import * as rules from './diagnostics_rules.js';
import {
  busyEnded,
  busyStarted,
  declareActions,
  feedbackFaded,
  feedbackShown,
  probeShown,
  referenceShown,
  runFailed,
  runFinished,
  runStarted,
  state,
  subscribe,
} from './diagnostics_store.js';
import { render } from './diagnostics_view.js';

const FEEDBACK_FADE_MS = 4000;

function setFeedback(message, kind) {
  feedbackShown(message, kind, message ? setTimeout(feedbackFaded, FEEDBACK_FADE_MS) : null);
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
  if (state.run === 'running') return;
  runStarted();
  try {
    const report = JSON.parse(await invoke('run_health_check'));
    if (!rules.isObject(report)) throw new Error('the report is not an object');
    runFinished(report);
  } catch (error) {
    runFailed('Health check failed: ' + errorText(error));
  }
}

async function copySummary() {
  if (!state.report) return;
  await writeClipboard(rules.buildPlainSummary(state.report));
  setFeedback('Copied to clipboard.', 'ok');
}

async function sendLogs() {
  if (!state.report || state.busy.has('send')) return;
  busyStarted('send');
  try {
    const id = await invoke('send_logs_and_diag', { payload: JSON.stringify(state.report) });
    referenceShown(rules.text(id));
  } catch (error) {
    setFeedback('Send failed: ' + errorText(error), 'err');
  } finally {
    busyEnded('send');
  }
}

// A test button: `command`'s answer (or failure) on the probe line, `waiting` there meanwhile.
function probeCommand(name, waiting, command) {
  return async () => {
    if (state.busy.has(name)) return;
    busyStarted(name);
    probeShown(waiting, '');
    try {
      const message = await invoke(command);
      probeShown('✓ ' + rules.text(message), 'ok');
    } catch (error) {
      probeShown('✗ ' + errorText(error), 'fail');
    } finally {
      busyEnded(name);
    }
  };
}

async function doRestart() {
  try {
    await invoke('restart_app');
    probeShown('Restart command sent. App should relaunch in a moment.', 'ok');
  } catch (error) {
    probeShown('Restart failed: ' + errorText(error), 'fail');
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

subscribe(render);
declareActions({ restart: doRestart, copyText: writeClipboard });

$('runBtn').addEventListener('click', run);
$('copyBtn').addEventListener('click', copySummary);
$('sendLogsBtn').addEventListener('click', sendLogs);
$('restartAppBtn').addEventListener('click', doRestart);
$('closeBtn').addEventListener('click', closeWindow);
$('testPopupBtn').addEventListener(
  'click',
  probeCommand('testPopup', 'Creating test popup — watch your screen…', 'test_popup'),
);
$('testSseBtn').addEventListener(
  'click',
  probeCommand(
    'testSse',
    'Asking the server to push a test frame to your live stream — waiting up to 5 seconds…',
    'test_sse_event',
  ),
);
