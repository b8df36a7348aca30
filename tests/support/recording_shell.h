#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace quendal::test {

// A shell without a screen: windows are entries in a map, and every operation is recorded as one
// line ("create popup-pool-0", "show search", "emit popup-12 call-state-update") for tests to read.
class RecordingShell final : public platform::Shell {
public:
    struct Window {
        platform::WindowSpec spec;
        std::string page;
        bool visible = true;
        bool minimized = false;
        bool focused = false;
        bool always_on_top = false;
        bool skip_taskbar = false;
        platform::LogicalSize size;
        platform::LogicalPosition position;
        std::vector<std::string> scripts;
        std::uint64_t handle = 0;
    };
    struct Emitted {
        std::string label;
        std::string event;
        nlohmann::json payload;
    };

    RecordingShell();

    // What happened, in order.
    std::vector<std::string> operations;
    std::vector<Emitted> emitted;
    std::map<std::string, Window> windows;
    std::vector<platform::Monitor> monitor_list;
    std::vector<std::string> opened_addresses;
    // Labels whose creation fails, and the error text it gives.
    std::set<std::string> fail_create;
    // Windows whose page is still loading.
    std::set<std::string> loading;
    // Windows whose loaded page has not been drawn yet.
    std::set<std::string> undrawn;
    // The events each window's page listens to, by label (none unless a test says so).
    std::map<std::string, std::set<std::string>> listened;
    // The native handle of the window holding the keyboard focus (another application's, say).
    std::uint64_t foreground = 0;
    std::optional<int> exit_code;
    bool autostart = false;
    std::string tray_id;
    std::string tray_tooltip;
    std::vector<platform::TrayMenuEntry> tray_menu;
    std::function<void()> tray_click;
    std::function<void()> tray_menu_opened;
    // Whether the desktop shows a tray icon.
    bool tray_host = true;
    platform::IpcHandler ipc_handler;

    // Calls the IPC handler as a page of `label` would, and returns the reply.
    platform::IpcResult invoke(const std::string& label, const std::string& command,
                               nlohmann::json args = nlohmann::json::object());
    // Lets the user close a window (the closed handlers run).
    void user_closes(const std::string& label);
    // Lets the user move a window (the moved handlers run).
    void user_moves(const std::string& label, platform::LogicalPosition position);
    bool has_operation(const std::string& line) const;

    platform::ShellResult create_window(const platform::WindowSpec& spec) override;
    bool has_window(const std::string& label) const override;
    std::vector<std::string> window_labels() const override;
    platform::ShellResult show(const std::string& label) override;
    platform::ShellResult hide(const std::string& label) override;
    platform::ShellResult focus(const std::string& label) override;
    platform::ShellResult unminimize(const std::string& label) override;
    platform::ShellResult close(const std::string& label) override;
    platform::ShellResult set_size(const std::string& label, platform::LogicalSize size) override;
    bool is_loading(const std::string& label) const override { return loading.contains(label); }
    bool has_drawn_page(const std::string& label) const override { return !undrawn.contains(label); }
    platform::ShellResult set_position(const std::string& label, platform::LogicalPosition position) override;
    platform::ShellResult set_always_on_top(const std::string& label, bool on_top) override;
    platform::ShellResult set_skip_taskbar(const std::string& label, bool skip) override;
    std::expected<bool, std::string> is_visible(const std::string& label) const override;
    std::expected<bool, std::string> is_minimized(const std::string& label) const override;
    std::expected<platform::PhysicalPosition, std::string> outer_position(const std::string& label) const override;
    std::expected<platform::PhysicalSize, std::string> inner_size(const std::string& label) const override;
    std::expected<double, std::string> scale_factor(const std::string& label) const override;
    std::expected<std::string, std::string> current_url(const std::string& label) const override;
    platform::ShellResult navigate(const std::string& label, const std::string& page) override;
    platform::ShellResult evaluate_script(const std::string& label, const std::string& script) override;
    // Each window's handle is 0x100 plus the number of windows created before it.
    std::uint64_t native_handle(const std::string& label) const override;
    std::uint64_t foreground_window() const override;
    void on_window_moved(std::function<void(const std::string&)> handler) override;
    void on_window_closed(std::function<void(const std::string&)> handler) override;
    std::vector<platform::Monitor> monitors() const override;
    std::optional<platform::Monitor> primary_monitor() const override;
    platform::ShellResult emit_to(const std::string& label, const std::string& event,
                                  const nlohmann::json& payload) override;
    bool listens_to(const std::string& label, const std::string& event) const override;
    void set_ipc_handler(platform::IpcHandler handler) override;
    platform::ShellResult set_tray(const std::string& id, const std::string& tooltip,
                                   std::vector<platform::TrayMenuEntry> menu, std::function<void()> on_click) override;
    platform::ShellResult set_tray_tooltip(const std::string& tooltip) override;
    platform::ShellResult set_tray_menu(std::vector<platform::TrayMenuEntry> menu) override;
    bool tray_host_available() const override { return tray_host; }
    platform::ShellResult show_tray_menu_window(const std::string& title) override;
    void on_tray_menu_opened(std::function<void()> handler) override { tray_menu_opened = std::move(handler); }
    platform::ShellResult open_with_default_handler(const std::string& address) override;
    platform::ShellResult set_autostart(bool enabled) override;
    std::expected<bool, std::string> autostart_enabled() const override;
    void exit(int code) override;

private:
    Window* find(const std::string& label);
    const Window* find(const std::string& label) const;
    platform::ShellResult record(const std::string& op, const std::string& label);
    std::vector<std::function<void(const std::string&)>> moved_handlers_;
    std::vector<std::function<void(const std::string&)>> closed_handlers_;
    std::uint64_t created_ = 0;
};

}  // namespace quendal::test
