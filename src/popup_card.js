// What changes the card besides its arrows (store transitions of their own): CRM data that arrives after
// the popup appeared (events and the start-up read of the host's buffer), and a party change. Each
// handler changes the call's state through the store; link clicks open the address.
import { errorText, invoke, openInSystem } from './shared/host.js';
import { dlog } from './popup_log.js';
import { state } from './popup_store_state.js';
import {
  bufferedForThisCall,
  contactShown,
  contactsArrived,
  defaultLinksArrived,
  partyChanged,
  sameCall,
} from './popup_call_store.js';
import { addressForLog } from './popup_format.js';

const INTEGRATION_RETRY_MS = 300;

const call = state.call;

export async function openLink(link, initials) {
  try {
    const url = typeof link.url === 'string' ? link.url : '';
    const mode = state.settings.linkOpenMode;
    dlog(`LINK_CLICK: name=${link.name} initials=${initials} url=${url ? addressForLog(url) : 'EMPTY'} mode=${mode}`);
    if (!url) {
      dlog('LINK_CLICK: SKIPPED - no URL');
      return;
    }
    if (mode === 'window') {
      try {
        await invoke('open_in_new_window', { url });
        dlog('LINK_CLICK: opened in new window');
      } catch (error) {
        const reason = errorText(error).split(url).join(addressForLog(url));
        dlog(`LINK_CLICK: new-window failed (${reason}), falling back to shell open`);
        await openInSystem(url);
      }
    } else {
      await openInSystem(url);
      dlog('LINK_CLICK: opened in new tab');
    }
  } catch (error) {
    dlog(`LINK_CLICK: ERROR - ${errorText(error)}`);
  }
}

function applyBufferedIntegration(answer) {
  if (call.contacts.length > 0) return;
  const update = bufferedForThisCall(answer);
  if (!update) return;
  if (Array.isArray(update.integration) && update.integration.length > 0) {
    dlog(`INIT_INTEGRATION_RECOVER: from buffer, contacts=${update.integration.length}`);
    contactsArrived(update.integration);
  }
  if (Array.isArray(update.default_links) && update.default_links.length > 0) {
    defaultLinksArrived(update.default_links);
    if (call.contacts.length === 0) {
      dlog('INIT_INTEGRATION_RECOVER: no contacts, rendering defaults from buffer');
      contactShown();
    }
  }
}

// The lookup may have finished before this page subscribed; the host keeps its result for the call.
export async function recoverIntegration() {
  const callId = String(call.id);
  try {
    applyBufferedIntegration(await invoke('get_pending_integration', { callId }));
  } catch (error) {
    dlog(`INIT_INTEGRATION_RECOVER: invoke failed: ${errorText(error)}`);
  }
  await new Promise((resolve) => setTimeout(resolve, INTEGRATION_RETRY_MS));
  if (call.contacts.length > 0) return;
  dlog('INIT_INTEGRATION_RECOVER: retry at +300ms (contacts still empty)');
  try {
    applyBufferedIntegration(await invoke('get_pending_integration', { callId }));
  } catch (error) {
    dlog(`INIT_INTEGRATION_RECOVER retry: invoke failed: ${errorText(error)}`);
  }
}

export function onIntegrationUpdate(event) {
  const update = (event && event.payload) || {};
  if (update.call_id != null && !sameCall(update.call_id)) {
    dlog(`INTEGRATION_UPDATE: IGNORED - event for call ${update.call_id}, we are call ${call.id}`);
    return;
  }
  const integration = Array.isArray(update.integration) ? update.integration : [];
  const defaults = Array.isArray(update.default_links) ? update.default_links : [];
  dlog(`INTEGRATION_UPDATE: received contacts=${integration.length} defaults=${defaults.length}`);
  // An empty answer never clears a card already shown.
  if (integration.length > 0) {
    if (JSON.stringify(integration) !== JSON.stringify(call.contacts)) {
      dlog('INTEGRATION_UPDATE: data changed, re-rendering');
      contactsArrived(integration);
    } else {
      dlog('INTEGRATION_UPDATE: data unchanged, skipping render');
    }
  }
  if (defaults.length > 0) {
    defaultLinksArrived(defaults);
    if (call.contacts.length === 0) {
      dlog('INTEGRATION_UPDATE: no contacts, rendering defaults');
      contactShown();
    }
  }
}

// The call moved to another party (a transfer reached us, for example): a fresh card for the new one.
export function applyPartyChange(name, number) {
  const newName = name == null ? '' : String(name);
  const newNumber = number == null ? '' : String(number);
  if (newName === call.remoteName && newNumber === call.remoteNumber) return;
  dlog(`PARTY_CHANGE: call=${call.id} ${call.remoteNumber} -> ${newNumber}`);
  partyChanged(newName, newNumber);
}
