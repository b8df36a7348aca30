#pragma once

#include <memory>

#include "platform/shell.h"

namespace quendal {
struct ApplicationContext;
}

namespace quendal::platform {

// Registers the program's page scheme. Must run before the application object exists.
void register_page_scheme();

// The shell on Qt Widgets and QtWebEngine: one QWebEngineView per window.
class QtShell final : public Shell {
public:
    explicit QtShell(const ApplicationContext& context);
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
    ShellResult evaluate_script(const std::string& label, const std::string& script) override;
    void on_window_moved(std::function<void(const std::string& label)> handler) override;
    void on_window_closed(std::function<void(const std::string& label)> handler) override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> primary_monitor() const override;
    ShellResult emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override;
    void set_ipc_handler(IpcHandler handler) override;
    ShellResult set_tray(const std::string& id, const std::string& tooltip, std::vector<TrayMenuEntry> menu,
                         std::function<void()> on_click) override;
    ShellResult set_tray_tooltip(const std::string& tooltip) override;
    ShellResult set_tray_menu(std::vector<TrayMenuEntry> menu) override;
    ShellResult open_with_default_handler(const std::string& address) override;
    ShellResult set_autostart(bool enabled) override;
    std::expected<bool, std::string> autostart_enabled() const override;
    void exit(int code) override;

private:
    const ApplicationContext& context_;
    IpcHandler ipc_handler_;
};

}  // namespace quendal::platform
