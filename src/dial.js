// The confirm window of a tel:, callto: or sip: link: "Call {number}?" with Call (Enter) and Cancel
// (Esc). The program put the number it read from the link in the window's address; nothing is
// dialled until the user says so here.
import { $, onClick } from './shared/dom.js';
import { errorText, invoke, windowCall } from './shared/host.js';
import { loaded, placingFailed, placingStarted, state, subscribe } from './dial_store.js';
import { render } from './dial_view.js';

function closeWindow() {
  windowCall('close').catch(() => {});
}

async function onCall() {
  if (state.phase !== 'asking' && state.phase !== 'failed') return;
  placingStarted();
  try {
    await invoke('dial_number', { number: state.address });
    closeWindow();
  } catch (error) {
    placingFailed(errorText(error));
    $('callBtn').focus();
  }
}

function onKey(event) {
  if (event.key === 'Escape') {
    event.preventDefault();
    closeWindow();
  } else if (event.key === 'Enter') {
    // Enter answers the question whichever button has the focus: Call, or Close when there is none.
    event.preventDefault();
    if (state.phase === 'refused') closeWindow();
    else onCall();
  }
}

subscribe(render);
onClick('callBtn', onCall);
onClick('cancelBtn', closeWindow);
document.addEventListener('keydown', onKey);

const params = new URLSearchParams(window.location.search);
loaded({
  address: params.get('address') ?? '',
  shown: params.get('shown') ?? '',
  error: params.get('error') ?? '',
});
$(state.phase === 'refused' ? 'cancelBtn' : 'callBtn').focus();
