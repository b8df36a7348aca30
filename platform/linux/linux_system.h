#pragma once

#include <optional>
#include <string>

#include "platform/system.h"

namespace quendal::platform {

// The System facility on Linux: /proc for processes, XDG for the default browser and the installed
// applications, Qt for the clipboard, GNOME's GSettings (through gsettings) for the notification
// settings.
class LinuxSystem final : public System {
public:
    // The executable's path is kept as it was when this object was made (at start-up): an update swaps
    // the program's folder, after which the kernel names the running file by the place the old folder
    // was moved to, while the program to start again is the one at the original path.
    LinuxSystem();

    std::optional<std::string> executable_path() const override;
    std::uint32_t own_pid() const override;
    std::optional<bool> process_alive(std::uint32_t pid) const override;
    std::optional<bool> runs_this_program(std::uint32_t pid) const override;
    std::vector<std::uint32_t> same_session_instances() const override;
    std::expected<void, std::string> stop_process(std::uint32_t pid) override;
    std::expected<void, std::string> start_detached(const std::string& program,
                                                    const std::vector<std::string>& args) override;
    std::string private_temp_dir() const override;
    std::expected<std::string, std::string> default_browser_command() const override;
    std::expected<void, std::string> set_clipboard_text(const std::string& text) override;
    std::string webview_runtime_version() const override;
    std::string host_name() const override;
    std::expected<std::optional<std::vector<std::string>>, std::string> notification_entries() const override;
    std::optional<std::uint32_t> notification_value(const std::string& entry, const std::string& name) const override;
    std::expected<void, std::string> set_notification_value(const std::string& entry, const std::string& name,
                                                            std::uint32_t value) override;

private:
    std::optional<std::string> start_path_;
};

}  // namespace quendal::platform
