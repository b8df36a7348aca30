#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/system.h"

namespace quendal::test {

// The system facility without side effects: processes it is asked to start are recorded, not
// started, and the answers of its queries are set by the test.
class RecordingSystem final : public platform::System {
public:
    struct Started {
        std::string program;
        std::vector<std::string> args;

        bool operator==(const Started&) const = default;
    };

    std::vector<Started> started;
    // Programs whose start fails, with the error text it gives.
    std::map<std::string, std::string> fail_start;
    std::expected<std::string, std::string> browser_command = std::unexpected(std::string("no default browser"));
    std::set<std::uint32_t> alive;
    std::vector<std::uint32_t> instances;
    std::uint32_t pid = 4242;
    std::string temp_dir = "/tmp";
    std::string clipboard;

    std::optional<std::string> executable_path() const override;
    std::uint32_t own_pid() const override;
    std::optional<bool> process_alive(std::uint32_t pid) const override;
    std::vector<std::uint32_t> same_session_instances() const override;
    std::expected<void, std::string> stop_process(std::uint32_t pid) override;
    std::expected<void, std::string> start_detached(const std::string& program,
                                                    const std::vector<std::string>& args) override;
    std::string private_temp_dir() const override;
    std::expected<std::string, std::string> default_browser_command() const override;
    std::expected<void, std::string> set_clipboard_text(const std::string& text) override;
    std::string webview_runtime_version() const override;
    std::string host_name() const override;
};

}  // namespace quendal::test
