// The popup's telemetry: every line goes to the host's log behind "POPUP_UI: ".
import { logLine } from './shared/host.js';
import { state } from './popup_store_state.js';

export const dlog = logLine;

// One line of space-separated parts: the event, the call id, the wall-clock time, then each extra.
export function dlogPerf(event, extras = {}) {
  const parts = [event, 'call_id=' + (state.call.id == null ? 'none' : state.call.id), 'client_ts=' + Date.now()];
  for (const [key, value] of Object.entries(extras)) parts.push(key + '=' + value);
  return dlog(parts.join(' '));
}
