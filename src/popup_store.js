// The popup's store as one module: the state object, its channel and every named transition, for
// whoever reads or drives the store whole (the end-to-end tests read `state` here). The page's own
// modules import from the part that holds what they change:
// - `popup_store_state.js`: `state`, `subscribe`, `actions`, `declareActions`, `changed`;
// - `popup_call_store.js`: the call's record (`callLoaded`, the record-loading transition) and card;
// - `popup_controls_store.js`: the call controls, the ring, the actions' error line, the clock;
// - `popup_panels_store.js`: the side panels, the history and the hand-off note;
// - `popup_contact_form_store.js`: the contact form;
// - `popup_page_store.js`: the window, the settings and the clean-up.
export { state, subscribe, actions, declareActions } from './popup_store_state.js';
export * from './popup_call_store.js';
export * from './popup_controls_store.js';
export * from './popup_panels_store.js';
export * from './popup_contact_form_store.js';
export * from './popup_page_store.js';
