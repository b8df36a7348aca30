#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QPointer>
#include <QTimer>

#include "context/capabilities.h"
#include "platform/qt/page_serving.h"
#include "platform/shell.h"

class QMenu;
class QObject;
class QSystemTrayIcon;
class QWebEngineProfile;

namespace quendal {
struct ApplicationContext;
}

namespace quendal::platform {

class PageSchemeHandler;
class TrayMenuWindow;
class WebWindow;

// Registers the program's page scheme. Must run before the application object exists.
void register_page_scheme();

// Adds the program's switches to the webview's (QTWEBENGINE_CHROMIUM_FLAGS), each unless it is given
// there already: all of our own pages share one renderer process, and the audio process ends after
// 30 s without sound. Must run before the application object exists.
void prepare_webview_switches();

struct QtShellOptions {
    // Where the webviews keep their persistent storage and cache; empty keeps everything in memory.
    std::string web_data_dir;
    // The files served under the program's origin; the context's asset table when not given.
    std::optional<AssetSource> assets;
    // The Qt platform the windows run on; the application's when empty.
    std::string window_system;
    // Where the shell says, once per facility, that a facility of the X window system is not there.
    std::function<void(const std::string& line)> notice;
    // Where the shell writes, each time it shows the tray menu's window, where the window's entries
    // lie in it (for tests that click them); empty writes nothing.
    std::string tray_menu_window_places_file;
};

// The shell on Qt Widgets and QtWebEngine: one QWebEngineView per window, all on one profile.
class QtShell final : public Shell {
public:
    QtShell(const ApplicationContext& context, QtShellOptions options);
    ~QtShell() override;

    ShellResult create_window(const WindowSpec& spec) override;
    bool has_window(const std::string& label) const override;
    std::vector<std::string> window_labels() const override;
    ShellResult show(const std::string& label) override;
    ShellResult hide(const std::string& label) override;
    ShellResult focus(const std::string& label) override;
    ShellResult unminimize(const std::string& label) override;
    ShellResult close(const std::string& label) override;
    ShellResult set_size(const std::string& label, LogicalSize size) override;
    ShellResult set_position(const std::string& label, LogicalPosition position) override;
    ShellResult set_always_on_top(const std::string& label, bool on_top) override;
    ShellResult set_skip_taskbar(const std::string& label, bool skip) override;
    std::expected<bool, std::string> is_visible(const std::string& label) const override;
    std::expected<bool, std::string> is_minimized(const std::string& label) const override;
    std::expected<PhysicalPosition, std::string> outer_position(const std::string& label) const override;
    std::expected<PhysicalSize, std::string> inner_size(const std::string& label) const override;
    std::expected<double, std::string> scale_factor(const std::string& label) const override;
    std::expected<std::string, std::string> current_url(const std::string& label) const override;
    ShellResult navigate(const std::string& label, const std::string& page) override;
    bool is_loading(const std::string& label) const override;
    bool has_drawn_page(const std::string& label) const override;
    ShellResult evaluate_script(const std::string& label, const std::string& script) override;
    std::uint64_t native_handle(const std::string& label) const override;
    std::uint64_t foreground_window() const override;
    void on_window_moved(std::function<void(const std::string& label)> handler) override;
    void on_window_closed(std::function<void(const std::string& label)> handler) override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> primary_monitor() const override;
    ShellResult emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override;
    bool listens_to(const std::string& label, const std::string& event) const override;
    void set_ipc_handler(IpcHandler handler) override;
    ShellResult set_tray(const std::string& id, const std::string& tooltip, std::vector<TrayMenuEntry> menu,
                         std::function<void()> on_click) override;
    ShellResult set_tray_tooltip(const std::string& tooltip) override;
    ShellResult set_tray_menu(std::vector<TrayMenuEntry> menu) override;
    bool tray_host_available() const override;
    ShellResult show_tray_menu_window(const std::string& title) override;
    void on_tray_menu_opened(std::function<void()> handler) override { tray_menu_opened_ = std::move(handler); }
    ShellResult open_with_default_handler(const std::string& address) override;
    ShellResult set_autostart(bool enabled) override;
    std::expected<bool, std::string> autostart_enabled() const override;
    void exit(int code) override;

    // The webview of a window, for tests that look at what it shows.
    WebWindow* window(const std::string& label) const;
    QWebEngineProfile* profile() const { return profile_; }

private:
    // A page's call through `window.quendal`, checked against the window and the page's address now.
    void handle_page_call(const std::string& label, const std::string& operation, nlohmann::json args, IpcReply reply);
    void run_builtin(WebWindow& window, const std::string& operation, const nlohmann::json& args, IpcReply reply);
    ShellResult set_focusable(WebWindow& window, bool focusable);
    bool may_stay_on(const std::string& page_address) const;
    void window_closed(WebWindow* window);
    // A new webview with its page and bridge; the window's label is read at each page call.
    WebWindow* build_window(const std::string& label, const WindowSpec& spec);
    // The kept window, when one is kept and `spec` asks for a hidden window of its kind.
    WebWindow* take_reserve(const WindowSpec& spec);
    // Keeps a closed reusable window out of sight on an empty page, or lets it go when one is kept.
    void retire(WebWindow* window);
    // Whether a facility that only the X window system has can be used; on Wayland it cannot, which
    // is said once per facility.
    bool x11_facility(const std::string& facility) const;

    const ApplicationContext& context_;
    WindowCapabilities capabilities_;
    std::unique_ptr<QObject> receiver_;  // owns the connections to windows, tray and profile
    QWebEngineProfile* profile_ = nullptr;
    PageSchemeHandler* scheme_handler_ = nullptr;
    std::map<std::string, QPointer<WebWindow>> windows_;
    // At most one closed reusable window, and the flags it was built with.
    QPointer<WebWindow> reserve_;
    Qt::WindowFlags reserve_flags_;
    // Runs a little after the last window went, when the webview has let go of what the window held.
    QTimer heap_release_;
    IpcHandler ipc_handler_;
    std::vector<std::function<void(const std::string&)>> moved_handlers_;
    std::vector<std::function<void(const std::string&)>> closed_handlers_;
    std::unique_ptr<QMenu> tray_menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::function<void()> tray_click_;
    std::function<void()> tray_menu_opened_;
    std::unique_ptr<TrayMenuWindow> tray_menu_window_;
    std::string tray_menu_window_places_file_;
    bool on_wayland_ = false;
    std::function<void(const std::string&)> notice_;
    mutable std::set<std::string> noticed_;
};

}  // namespace quendal::platform
