#pragma once

class QWindow;

namespace quendal::platform {

// The taskbar and pager entries of a top-level window, as the EWMH skip states that every X11 window
// manager reads (KWin, mutter, openbox, weston's). Qt only has the utility window type for this, which
// some window managers hide while another program is active. Does nothing where the window does not
// run on X11.
//
// A window that is not on the screen gets the states in its _NET_WM_STATE property, which Qt keeps
// (it adds its own states to what the property holds when it maps the window) and the window manager
// reads when it takes the window; a window on the screen asks the window manager to change them.
void set_skip_taskbar_and_pager(QWindow& window, bool skip);

// The same for a window that Qt has just mapped as a new X window (it makes a new one when the
// window's stacking flags changed while it was hidden): the window manager may take it before or after
// these requests reach it, so the states go both ways, the property first.
void set_skip_taskbar_and_pager_while_mapping(QWindow& window, bool skip);

}  // namespace quendal::platform
