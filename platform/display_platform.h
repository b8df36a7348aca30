#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quendal::platform {

// What the start of the process knows about the desktop session it was started in.
struct DisplaySession {
    std::string qt_qpa_platform;   // QT_QPA_PLATFORM: the user's own choice when not empty
    std::string qt_im_module;      // QT_IM_MODULE: the user's own input method when not empty
    std::string wayland_display;   // WAYLAND_DISPLAY
    std::string xdg_session_type;  // XDG_SESSION_TYPE
    std::string display;           // DISPLAY
};

// What the desktop answers when asked; each question is asked only where the choice needs it.
struct DisplayProbes {
    // Whether an X display (XWayland on a Wayland session) takes a connection.
    std::function<bool()> x_display_reachable;
    // Whether the Wayland compositor offers a seat (a keyboard and pointer); nothing when it cannot be
    // reached.
    std::function<std::optional<bool>()> wayland_has_seat;
};

struct DisplayPlatformChoice {
    // The Qt platform the program asks for ("xcb", "wayland"); empty leaves the user's variable or
    // Qt's default in force.
    std::string platform;
    // Whether the program will run its windows on Wayland itself.
    bool on_wayland = false;
    // Whether Qt's Wayland input method must stay off: on a compositor without a seat it reads the
    // missing seat and ends the process when a text field takes the focus.
    bool input_method_off = false;
    // The lines the start log carries, the first one saying which platform runs and why.
    std::vector<std::string> log_lines;
};

// The session is a Wayland one: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland".
bool is_wayland_session(const DisplaySession& session);

// Whether a Qt platform name (or the first of a ";" list) is one of Qt's Wayland platforms.
bool is_wayland_platform(const std::string& name);

// Chooses the platform the program's windows run on. On a Wayland session the windows go through
// XWayland when an X display is reachable, since only there can a popup place itself, stay above
// other windows and refuse the focus; a platform the user chose always wins.
DisplayPlatformChoice choose_display_platform(const DisplaySession& session, const DisplayProbes& probes);

// The line the program ends with when no display can show its windows.
inline constexpr char kNoDisplayMessage[] =
    "quendal: no graphical display found (DISPLAY and WAYLAND_DISPLAY are not set or not reachable)";

// Whether the program's windows have somewhere to go, asked before Qt's platform starts (which
// aborts the process when its display cannot be reached): the display of the platform the user chose
// (a platform that needs none, such as "offscreen", always has one), or else an X display or a
// Wayland compositor that takes a connection.
bool display_reachable(const DisplaySession& session, const DisplayProbes& probes);

// The session as this process's environment describes it.
DisplaySession display_session_from_environment();

// The probes of the real desktop: an X connection and a Wayland registry round trip. An X connection
// that answered is kept until `end_display_probes`, called once the application holds its own: an X
// server whose last client leaves starts over, and the application's connection would wait for that.
DisplayProbes desktop_display_probes();
void end_display_probes();

}  // namespace quendal::platform
