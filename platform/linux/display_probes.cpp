// The desktop session as the environment and the display servers describe it.
#include <cstdlib>
#include <cstring>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include "platform/display_platform.h"

namespace quendal::platform {

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

xcb_connection_t*& kept_x_connection()
{
    static xcb_connection_t* connection = nullptr;
    return connection;
}

bool x_display_reachable()
{
    if (kept_x_connection() != nullptr)
        return true;
    // A real connection, with the user's authorisation: a socket that refuses us is no display to run on.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reachable = connection && xcb_connection_has_error(connection) == 0;
    if (reachable)
        kept_x_connection() = connection;
    else if (connection)
        xcb_disconnect(connection);
    return reachable;
}

void note_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        *static_cast<bool*>(data) = true;
}

void ignore_global_removed(void*, wl_registry*, std::uint32_t) {}

std::optional<bool> wayland_has_seat()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return std::nullopt;
    bool seat = false;
    static const wl_registry_listener listener{.global = note_global, .global_remove = ignore_global_removed};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seat);
    // One round trip brings every global the compositor announces.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        return std::nullopt;
    return seat;
}

}  // namespace

DisplaySession display_session_from_environment()
{
    return DisplaySession{
        .qt_qpa_platform = variable("QT_QPA_PLATFORM"),
        .qt_im_module = variable("QT_IM_MODULE"),
        .wayland_display = variable("WAYLAND_DISPLAY"),
        .xdg_session_type = variable("XDG_SESSION_TYPE"),
        .display = variable("DISPLAY"),
    };
}

DisplayProbes desktop_display_probes()
{
    return DisplayProbes{.x_display_reachable = x_display_reachable, .wayland_has_seat = wayland_has_seat};
}

void end_display_probes()
{
    if (kept_x_connection() != nullptr)
        xcb_disconnect(kept_x_connection());
    kept_x_connection() = nullptr;
}

}  // namespace quendal::platform
