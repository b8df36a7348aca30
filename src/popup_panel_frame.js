// Opening and closing a side panel, the same for the three (History, AI notes, contact form). A panel
// slides out on the left: the window widens to the left by the panel's width so the popup itself
// stays where the user put it, and closing puts the window back.
import { errorText, windowCall } from './shared/host.js';
import { dlog } from './popup_log.js';
import { state } from './popup_store_state.js';
import { panelBusy, panelClosed, panelHidden, panelOpened, panelShown } from './popup_panels_store.js';
import { EXPANDED_HEIGHT, POPUP_WIDTH, wantKeyboard } from './popup_window.js';

const PANEL_WIDTH = 350;

// Per panel: its log prefix, whether it may open while the popup is minimised, and whether it gives
// typed keys back to the desktop as it closes.
const PANEL_DEFS = {
  history: { prefix: 'HISTORY', whileMinimized: true, takesKeys: false },
  ai: { prefix: 'AI', whileMinimized: false, takesKeys: false },
  contactForm: { prefix: 'CONTACT_FORM', whileMinimized: false, takesKeys: true },
};

async function readGeometry(prefix) {
  try {
    const size = await windowCall('innerSize');
    const scale = Number(await windowCall('scaleFactor')) || 1;
    const position = await windowCall('outerPosition');
    return {
      scale,
      size: { width: Math.round(size.width / scale), height: Math.round(size.height / scale) },
      position: { x: position.x, y: position.y },
    };
  } catch (error) {
    dlog(`${prefix}_OPEN: size/pos read error - ${errorText(error)}`);
    return { scale: 1, size: null, position: null };
  }
}

// Opens panel `name`. `precheck` runs once the other panels are closed and may refuse the opening;
// `beforeShow` prepares the panel's state; `openLine` is the log line of a successful opening.
// Resolves true when the panel opened.
export async function openPanel(name, { precheck = () => true, beforeShow = () => {}, openLine }) {
  const def = PANEL_DEFS[name];
  const panel = state.panels[name];
  if (panel.open || panel.busy) return false;
  if (!def.whileMinimized && state.controls.minimized) return false;
  panelBusy(name, true);
  try {
    for (const other of Object.keys(state.panels)) {
      if (other !== name && state.panels[other].open) await closePanel(other);
    }
    if (!precheck()) return false;

    const { scale, size, position } = await readGeometry(def.prefix);
    beforeShow();
    panelShown(name, size, position);

    try {
      await windowCall('setSize', { width: POPUP_WIDTH + PANEL_WIDTH, height: size ? size.height : EXPANDED_HEIGHT });
    } catch (error) {
      dlog(`${def.prefix}_OPEN: setSize error - ${errorText(error)}`);
    }
    if (position) {
      // The window grows to the left: its right edge, where the popup sits, stays put.
      try {
        await windowCall('setPosition', { x: position.x - Math.round(PANEL_WIDTH * scale), y: position.y });
      } catch (error) {
        dlog(`${def.prefix}_OPEN: setPosition error - ${errorText(error)}`);
      }
    }
    panelOpened(name);
    dlog(openLine);
    return true;
  } finally {
    panelBusy(name, false);
  }
}

export async function closePanel(name) {
  const def = PANEL_DEFS[name];
  const panel = state.panels[name];
  if (!panel.open || panel.busy) return false;
  panelBusy(name, true);
  try {
    panelHidden(name);
    if (def.takesKeys) wantKeyboard(name, false);
    const size = panel.keptSize || { width: POPUP_WIDTH, height: EXPANDED_HEIGHT };
    try {
      await windowCall('setSize', { width: size.width, height: size.height });
    } catch (error) {
      dlog(`${def.prefix}_CLOSE: setSize error - ${errorText(error)}`);
    }
    if (panel.keptPosition) {
      try {
        await windowCall('setPosition', { x: panel.keptPosition.x, y: panel.keptPosition.y });
      } catch (error) {
        dlog(`${def.prefix}_CLOSE: setPosition error - ${errorText(error)}`);
      }
    }
    panelClosed(name);
    dlog(`${def.prefix}_CLOSE: ok`);
    return true;
  } finally {
    panelBusy(name, false);
  }
}
