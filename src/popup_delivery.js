// A standby popup is this page loaded without a call, kept hidden and already drawn. When a call
// takes it, the host hands the page the call's record in one "standby-call" event instead of
// loading the page again, which would build a new document before the caller could be drawn. The
// page puts the record's address into its own URL (a reload comes back to the same call), starts
// on it exactly as a page loaded with that address starts, and answers the host, which otherwise
// loads the address itself after a short wait. A standby serves one call: it stops listening once
// it has one and refuses any later record.
import { commands, events } from './shared/commands.js';
import { errorText, invoke, listen } from './shared/host.js';
import { dlog } from './popup_log.js';

// The address a page loaded for the call has: the record, as JSON text, in its `data` parameter.
export function callAddress(recordText) {
  return 'popup.html?data=' + encodeURIComponent(recordText);
}

// Waits for the host's record; `start` starts the page on the record its URL now carries and says
// whether it did. Resolves to the subscription's stopper, as `listen` does.
export function awaitCallInPlace(start) {
  let taken = false;
  const subscription = listen(events.standbyCall, (event) => {
    const record = (event && event.payload) || {};
    if (taken) {
      dlog(`STANDBY: record for call ${record.call_id} refused, this page already shows a call`);
      return;
    }
    if (typeof record.data !== 'string' || record.call_id == null) {
      dlog('STANDBY: record without call data ignored');
      return;
    }
    taken = true;
    subscription.then(
      (stop) => stop(),
      () => {},
    );
    history.replaceState(null, '', callAddress(record.data));
    // Unanswered, the host loads the address: the same record reaches the page on its other road.
    if (!start()) return;
    invoke(commands.standby_call_taken, { callId: String(record.call_id) }).catch((error) =>
      dlog(`STANDBY: the host did not take the answer: ${errorText(error)}`),
    );
  });
  subscription.catch((error) => console.error('popup: no standby record', error));
  return subscription;
}
