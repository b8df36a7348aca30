// The popup's window: minimise to a docked bar and back, the position save after the user's drag,
// and the focus the window accepts while an input wants keys.
import { $ } from './shared/dom.js';
import { errorText, invoke, windowCall } from './shared/host.js';
import { dlog } from './popup_log.js';
import { state } from './popup_store_state.js';
import { anyPanelOpenOrBusy } from './popup_panels_store.js';
import {
  dragEnded,
  dragStarted,
  expanded,
  keyboardRequested,
  minimizeEnded,
  minimizeStarted,
  minimized,
  stopperAdded,
} from './popup_page_store.js';

export const POPUP_WIDTH = 350;
export const EXPANDED_HEIGHT = 248;
const MINIMIZED_HEIGHT = 40;
const DOCK_TASKBAR_MARGIN = 48;
const DOCK_EDGE_MARGIN = 8;
const POSITION_SAVE_QUIET_MS = 500;

const controls = state.controls;

// The window accepts the focus while an input wants keys, and gives it up when the last one closes.
// Asking again while one is open brings the focus back after the user clicked elsewhere.
export function wantKeyboard(reason, wanted) {
  const { before, now } = keyboardRequested(reason, wanted);
  if (!wanted && before === now) return;
  windowCall('setFocusable', now).catch((error) => {
    if (error !== 'host bridge unavailable') dlog(`FOCUS: ${now ? 'accept' : 'release'} failed - ${errorText(error)}`);
  });
}

async function minimizePopup() {
  let kept = null;
  try {
    kept = await windowCall('outerPosition');
  } catch (error) {
    dlog(`BTN_MINIMIZE: outerPosition error - ${errorText(error)}`);
  }
  minimized(kept);
  try {
    await windowCall('setSize', { width: POPUP_WIDTH, height: MINIMIZED_HEIGHT });
  } catch (error) {
    dlog(`BTN_MINIMIZE: setSize error - ${errorText(error)}`);
  }
  const monitor = await windowCall('currentMonitor');
  if (monitor && kept) {
    // Dock the bar just above the taskbar, keeping its column.
    const scale = await windowCall('scaleFactor');
    const bottom = monitor.position.y + monitor.size.height;
    const y =
      bottom -
      Math.round(DOCK_TASKBAR_MARGIN * scale) -
      Math.round(MINIMIZED_HEIGHT * scale) -
      Math.round(DOCK_EDGE_MARGIN * scale);
    try {
      await windowCall('setPosition', { x: kept.x, y });
    } catch (error) {
      dlog(`BTN_MINIMIZE: setPosition error - ${errorText(error)}`);
    }
  }
  dlog('BTN_MINIMIZE: minimized OK');
}

async function expandPopup() {
  expanded();
  try {
    await windowCall('setSize', { width: POPUP_WIDTH, height: EXPANDED_HEIGHT });
  } catch (error) {
    dlog(`BTN_MINIMIZE: setSize(expand) error - ${errorText(error)}`);
  }
  const kept = controls.minimizeKeptPosition;
  if (kept) {
    try {
      await windowCall('setPosition', { x: kept.x, y: kept.y });
    } catch (error) {
      dlog(`BTN_MINIMIZE: setPosition(restore) error - ${errorText(error)}`);
    }
  }
  dlog('BTN_MINIMIZE: expanded OK');
}

async function onMinimize() {
  if (controls.minimizeBusy) {
    dlog('BTN_MINIMIZE: busy, ignored');
    return;
  }
  minimizeStarted();
  try {
    dlog(`BTN_MINIMIZE: clicked, isMinimized=${controls.minimized}`);
    if (controls.minimized) await expandPopup();
    else await minimizePopup();
  } catch (error) {
    dlog(`BTN_MINIMIZE: FATAL - ${errorText(error)}`);
  } finally {
    minimizeEnded();
  }
}

// Only a place the user chose is saved: a move that follows a press on the drag handle, not the host's
// stacking nor the page's own docking.
function watchDragStart() {
  const onPress = (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest('[data-drag-region]')) return;
    if (event.target.closest('button, input, a, select, textarea')) return;
    dragStarted();
  };
  document.addEventListener('mousedown', onPress, true);
  stopperAdded(() => document.removeEventListener('mousedown', onPress, true));
}

// After the window settles somewhere new by the user's drag, tell the host where (it keeps it for the
// "remember" mode). A window widened by a side panel is not where the popup itself sits, nor is the
// docked bar of a minimised popup, so neither place is saved.
function watchPosition() {
  let quiet = null;
  watchDragStart();
  const onMoved = (position) => {
    if (!state.userDragging) return;
    if (quiet != null) clearTimeout(quiet);
    quiet = setTimeout(() => {
      quiet = null;
      dragEnded();
      if (anyPanelOpenOrBusy() || controls.minimized || controls.minimizeBusy || !position) return;
      invoke('save_popup_position', { x: position.x, y: position.y }).catch(() => {});
    }, POSITION_SAVE_QUIET_MS);
  };
  const subscription = windowCall('onMoved', onMoved).catch((error) => {
    console.error('popup: move notifications unavailable', error);
  });
  stopperAdded(subscription);
  stopperAdded(() => {
    if (quiet != null) clearTimeout(quiet);
  });
}

export function bindWindow() {
  $('minimizeBtn').addEventListener('click', () => onMinimize());
  watchPosition();
  // A press into an open input brings the keys back after the user typed elsewhere meanwhile. A press
  // on one of the popup's controls while the window has no keys is the user moving into the popup:
  // the window takes the keys, so Tab, Enter and Space go on from that control. A press on its text
  // leaves the keys where they are.
  document.addEventListener(
    'mousedown',
    (event) => {
      if (!event.isTrusted || !(event.target instanceof Element)) return;
      const wanting = state.keyboardWanted;
      if (event.target.closest('input, textarea')) {
        if (wanting.size > 0) wantKeyboard([...wanting][0], true);
      } else if (event.target.closest('button, a[href], [tabindex]') && !document.hasFocus()) {
        wantKeyboard('controls', true);
      }
    },
    true,
  );
  // Once the user works elsewhere, a press on the popup takes the keys only through its controls again.
  window.addEventListener('blur', (event) => {
    if (event.target === window && state.keyboardWanted.has('controls')) wantKeyboard('controls', false);
  });
}
