// The confirm window's one store: what it asks about and how far the call got. `phase` is 'asking'
// (Call and Cancel), 'placing' (the request is on its way), 'failed' (the platform or the program
// refused; Call may be tried again) or 'refused' (the link was not dialled at all; only Close).
import { storeChannel } from './shared/store.js';

export const state = {
  address: '',
  shown: '',
  phase: 'asking',
  message: '',
};

const channel = storeChannel();
const changed = channel.changed;
export const { subscribe, actions, declareActions } = channel;

// What the window's address carries: the target to call, or why the link was not dialled.
export function loaded({ address, shown, error }) {
  if (error !== '' || address === '') {
    state.phase = 'refused';
    state.message = error !== '' ? error : 'Not dialled: the link named no number.';
  } else {
    state.phase = 'asking';
    state.address = address;
    state.shown = shown !== '' ? shown : address;
  }
  changed();
}

export function placingStarted() {
  state.phase = 'placing';
  state.message = '';
  changed();
}

export function placingFailed(text) {
  state.phase = 'failed';
  state.message = text;
  changed();
}
