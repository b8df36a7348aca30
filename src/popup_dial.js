// "Call" in the popup (the caller's number, a History entry): the user's own phone rings, then calls
// the number. A failure is logged and shown on the button.
import { errorText, invoke } from './shared/host.js';
import { dlog } from './popup_log.js';
import { dialEnded, dialStarted } from './popup_panels_store.js';
import { state } from './popup_store_state.js';

export async function callNumber(number, from) {
  if (state.dial.status === 'calling') return;
  dlog(`BTN_CALL: from=${from}`);
  dialStarted();
  try {
    await invoke('dial_number', { number: String(number) });
    dlog('BTN_CALL: XSI success');
    dialEnded('');
  } catch (error) {
    dlog(`BTN_CALL: failed: ${errorText(error)}`);
    dialEnded(errorText(error));
  }
}
