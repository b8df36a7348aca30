/*
 * Decides from the session's variables and two probes which Qt platform the windows use, and
 * whether a display can take them. Both decisions put the user's QT_QPA_PLATFORM first and call a
 * probe only when the answer depends on it. The functions keep no state and change nothing
 * themselves: the choice and its log lines are returned for the caller to apply.
 */
#include "platform/display_platform.h"

namespace quendal::platform {

bool is_wayland_session(const DisplaySession& session)
{
    return !session.wayland_display.empty() || session.xdg_session_type == "wayland";
}

bool is_wayland_platform(const std::string& name)
{
    // Qt tries the names of a list in turn; the first is the one asked for.
    const std::string first = name.substr(0, name.find(';'));
    // Without a ';' find gives npos and substr keeps the whole name. "wayland-egl;xcb" is cut to
    // "wayland-egl" and gives true, "xcb;wayland" is cut to "xcb" and gives false.
    return first.starts_with("wayland");
}

DisplayPlatformChoice choose_display_platform(const DisplaySession& session, const DisplayProbes& probes)
{
    DisplayPlatformChoice choice;
    if (!session.qt_qpa_platform.empty()) {
        choice.on_wayland = is_wayland_platform(session.qt_qpa_platform);
        choice.log_lines.push_back("platform: " + session.qt_qpa_platform + " (chosen by the user: QT_QPA_PLATFORM)");
    } else if (!is_wayland_session(session)) {
        // An X11 session keeps Qt's own choice, as it always did.
        choice.log_lines.push_back(session.display.empty() ? "platform: Qt's default (no Wayland session, no DISPLAY)"
                                                           : "platform: xcb (X11 session)");
    } else if (probes.x_display_reachable && probes.x_display_reachable()) {
        choice.platform = "xcb";
        choice.log_lines.push_back("platform: xcb (Wayland session, through XWayland)");
    } else {
        choice.platform = "wayland";
        choice.on_wayland = true;
        choice.log_lines.push_back("platform: wayland (Wayland session, no X display)");
    }

    // The probe has three answers, and only a definite false turns the input method off: an empty
    // optional, from a compositor that was not reached, does not equal false and leaves it on.
    if (choice.on_wayland && session.qt_im_module.empty() && probes.wayland_has_seat &&
        probes.wayland_has_seat() == false) {
        choice.input_method_off = true;
        choice.log_lines.push_back("platform: the Wayland compositor offers no seat, so its input method stays off");
    }
    return choice;
}

bool display_reachable(const DisplaySession& session, const DisplayProbes& probes)
{
    const auto x_reachable = [&] { return probes.x_display_reachable && probes.x_display_reachable(); };
    // has_value asks whether the compositor answered, not what it said: one without a seat still
    // counts as reachable.
    const auto wayland_reachable = [&] { return probes.wayland_has_seat && probes.wayland_has_seat().has_value(); };
    if (!session.qt_qpa_platform.empty()) {
        const std::string chosen = session.qt_qpa_platform.substr(0, session.qt_qpa_platform.find(';'));
        if (is_wayland_platform(chosen))
            return wayland_reachable();
        if (chosen == "xcb")
            return x_reachable();
        return true;
    }
    return x_reachable() || wayland_reachable();
}

}  // namespace quendal::platform
