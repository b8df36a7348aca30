// The confirm window's drawing, from its store. The number is outside text: it goes in as text.
import { $, setShown } from './shared/dom.js';
import { state } from './dial_store.js';

export function render() {
  const refused = state.phase === 'refused';
  $('question').textContent = refused ? 'Not dialled' : `Call ${state.shown}?`;
  $('message').textContent = state.message;
  setShown($('message'), state.message !== '');
  const call = $('callBtn');
  setShown(call, !refused);
  call.disabled = state.phase === 'placing';
  call.textContent = state.phase === 'placing' ? 'Calling…' : 'Call';
  $('cancelBtn').textContent = refused ? 'Close' : 'Cancel';
}
