// The popup's one render: each region drawn from the store's state, then the ring brought in line
// with the call. The store calls it after each transition that changes what the page shows; it never
// changes what the transitions decided.
import { renderCard } from './popup_card_view.js';
import { renderControls } from './popup_controls_view.js';
import { renderPanels } from './popup_panels_view.js';
import { renderContactForm } from './popup_contact_form_view.js';
import { syncRing } from './popup_ring.js';

export function render() {
  renderControls();
  renderCard();
  renderPanels();
  renderContactForm();
  syncRing();
}
