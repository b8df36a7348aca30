// Opening and closing a side panel, the same for the three (History, AI notes, contact form). A panel
// slides out on the left: the window widens to the left by the panel's width so the popup itself
// stays where the user put it, and closing puts the window back.
import { errorText, windowCall } from './shared/host.js';
import { dlog } from './popup_log.js';
import { controls, panels } from './popup_state.js';
import { EXPANDED_HEIGHT, POPUP_WIDTH } from './popup_window.js';
import { render } from './popup_render.js';

const PANEL_WIDTH = 350;

// Per panel: its log prefix, whether it may open while the popup is minimised, and what it does as
// it closes.
const PANEL_DEFS = {
  history: { prefix: 'HISTORY', whileMinimized: true },
  ai: { prefix: 'AI', whileMinimized: false },
  contactForm: { prefix: 'CONTACT_FORM', whileMinimized: false },
};

export function onPanelClose(name, handler) {
  PANEL_DEFS[name].afterClose = handler;
}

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
  const panel = panels[name];
  if (panel.open || panel.busy) return false;
  if (!def.whileMinimized && controls.minimized) return false;
  panel.busy = true;
  try {
    for (const other of Object.keys(panels)) {
      if (other !== name && panels[other].open) await closePanel(other);
    }
    if (!precheck()) return false;

    const { scale, size, position } = await readGeometry(def.prefix);
    panel.keptSize = size;
    panel.keptPosition = position;
    beforeShow();
    panel.shown = true;
    render();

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
    panel.open = true;
    dlog(openLine);
    return true;
  } finally {
    panel.busy = false;
  }
}

export async function closePanel(name) {
  const def = PANEL_DEFS[name];
  const panel = panels[name];
  if (!panel.open || panel.busy) return false;
  panel.busy = true;
  try {
    panel.shown = false;
    if (def.afterClose) def.afterClose();
    render();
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
    panel.open = false;
    dlog(`${def.prefix}_CLOSE: ok`);
    return true;
  } finally {
    panel.busy = false;
  }
}
