// The popup's one render: each region drawn from its state, then the ring brought in line with the
// call. Handlers change state and call this; it never changes what they decided.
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
