#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ipc.h"

namespace quendal::platform {

using ShellResult = std::expected<void, std::string>;

// Logical pixels unless a name says physical.
struct LogicalSize {
    double width = 0;
    double height = 0;
};
struct LogicalPosition {
    double x = 0;
    double y = 0;
};
struct PhysicalPosition {
    int x = 0;
    int y = 0;
};
struct PhysicalSize {
    unsigned width = 0;
    unsigned height = 0;
};

// A window's description. A flag that a builder does not set keeps the default: visible, decorated,
// resizable, taking focus, in the taskbar, not always on top.
struct WindowSpec {
    std::string label;
    // Either a page of the asset table relative to the program's origin ("popup.html?data=..."),
    // or an absolute address (the settings portal, a data address).
    std::string page;
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalPosition> position;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool focused = true;
    bool taskbar = true;
    bool visible = true;
    // Shown and clicked without taking the focus from the application the user works in.
    bool no_activate = false;
    // Pages of this window may start audio without a user gesture (the popup's ringtone).
    bool autoplay = false;
    // The page's own window.close() closes the window (a page that calls no host command).
    bool page_may_close = false;
    // Once closed, the window may be kept out of sight and serve the next hidden window of the same
    // kind: a webview that has been on screen before shows again at once, while a new one builds its
    // surfaces when it is first shown.
    bool reusable = false;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;
    bool primary = false;
};

struct TrayMenuEntry {
    std::string id;
    std::string text;
    bool separator = false;
    std::function<void()> on_activated;
};

// The desktop webview shell: windows by label, their pages and scripts, monitors, the tray, events to
// pages, and the desktop's open, autostart and single-instance facilities.
class Shell {
public:
    virtual ~Shell() = default;

    // Windows ---------------------------------------------------------------------------------
    virtual ShellResult create_window(const WindowSpec& spec) = 0;
    virtual bool has_window(const std::string& label) const = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual ShellResult show(const std::string& label) = 0;
    virtual ShellResult hide(const std::string& label) = 0;
    virtual ShellResult focus(const std::string& label) = 0;
    virtual ShellResult unminimize(const std::string& label) = 0;
    virtual ShellResult close(const std::string& label) = 0;
    virtual ShellResult set_size(const std::string& label, LogicalSize size) = 0;
    virtual ShellResult set_position(const std::string& label, LogicalPosition position) = 0;
    virtual ShellResult set_always_on_top(const std::string& label, bool on_top) = 0;
    virtual ShellResult set_skip_taskbar(const std::string& label, bool skip) = 0;
    virtual std::expected<bool, std::string> is_visible(const std::string& label) const = 0;
    virtual std::expected<bool, std::string> is_minimized(const std::string& label) const = 0;
    virtual std::expected<PhysicalPosition, std::string> outer_position(const std::string& label) const = 0;
    virtual std::expected<PhysicalSize, std::string> inner_size(const std::string& label) const = 0;
    virtual std::expected<double, std::string> scale_factor(const std::string& label) const = 0;
    virtual std::expected<std::string, std::string> current_url(const std::string& label) const = 0;
    virtual ShellResult navigate(const std::string& label, const std::string& page) = 0;
    // Whether the window's page is still loading its document; false for a window that is not there.
    virtual bool is_loading(const std::string& /*label*/) const { return false; }
    // Whether a window on the desktop has drawn a frame since its page's document loaded and since it
    // was shown; true for a window that is not there or not on the desktop, which has nothing to wait
    // for.
    virtual bool has_drawn_page(const std::string& /*label*/) const { return true; }
    virtual ShellResult evaluate_script(const std::string& label, const std::string& script) = 0;
    // The window's native handle, 0 when it has none or it cannot be read.
    virtual std::uint64_t native_handle(const std::string& label) const
    {
        (void)label;
        return 0;
    }
    // The native handle of the window that holds the keyboard focus, 0 when none of ours does.
    virtual std::uint64_t foreground_window() const { return 0; }
    // Called with the window's label when it is moved.
    virtual void on_window_moved(std::function<void(const std::string& label)> handler) = 0;
    // Called with the window's label when it is gone (closed by code or by the user).
    virtual void on_window_closed(std::function<void(const std::string& label)> handler) = 0;

    // Monitors --------------------------------------------------------------------------------
    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;

    // Pages -----------------------------------------------------------------------------------
    // Sends a named event with a JSON payload to the pages of one window.
    virtual ShellResult emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) = 0;
    // Whether the window's current page listens to the event, so that `emit_to` would reach it; false
    // for a window that is not there or a shell that cannot tell.
    virtual bool listens_to(const std::string& /*label*/, const std::string& /*event*/) const { return false; }
    // Every IPC request that passed the capability check goes to this handler.
    virtual void set_ipc_handler(IpcHandler handler) = 0;

    // Tray ------------------------------------------------------------------------------------
    virtual ShellResult set_tray(const std::string& id, const std::string& tooltip, std::vector<TrayMenuEntry> menu,
                                 std::function<void()> on_click) = 0;
    virtual ShellResult set_tray_tooltip(const std::string& tooltip) = 0;
    virtual ShellResult set_tray_menu(std::vector<TrayMenuEntry> menu) = 0;
    // Whether the desktop has a tray host that shows the icon (a StatusNotifier host on the session
    // bus, or a system tray on X11). Asked anew each time: a panel may come or go while the program runs.
    virtual bool tray_host_available() const = 0;
    // Shows, raised and focused, a small window holding the tray menu's entries as they stand, each
    // doing what the menu entry does; a desktop without a tray host has no other way to them. It
    // follows later changes of the menu while it is open.
    virtual ShellResult show_tray_menu_window(const std::string& title) = 0;
    // Called as the tray menu opens, or its window is shown, before the user sees its entries.
    virtual void on_tray_menu_opened(std::function<void()> handler) = 0;

    // Desktop facilities ----------------------------------------------------------------------
    virtual ShellResult open_with_default_handler(const std::string& address) = 0;
    virtual ShellResult set_autostart(bool enabled) = 0;
    virtual std::expected<bool, std::string> autostart_enabled() const = 0;
    // Ends the process with `code` (after the event loop has been told to stop).
    virtual void exit(int code) = 0;
};

}  // namespace quendal::platform
