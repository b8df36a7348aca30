#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/system.h"

namespace quendal::test {

// A System whose processes are what the test says. Safe to call from a pool thread.
class ScriptedSystem final : public platform::System {
public:
    std::uint32_t pid = 4242;
    std::optional<std::string> executable = "/opt/quendal/quendal";
    // Answers of `process_alive`; a pid not listed is dead.
    std::map<std::uint32_t, std::optional<bool>> alive;
    // Answers of `runs_this_program`; a pid not listed runs this program.
    std::map<std::uint32_t, std::optional<bool>> ours;
    std::vector<std::uint32_t> instances;
    // Pids that `stop_process` fails for, with the error text.
    std::map<std::uint32_t, std::string> stop_fails;
    std::optional<std::string> start_fails;
    // Programs whose start fails, with the error text (the attempt is still recorded).
    std::map<std::string, std::string> start_fails_for;
    // The default browser's command template, or why it could not be found.
    std::expected<std::string, std::string> browser_command = std::unexpected(std::string("none"));
    // The private temporary folder; empty: none can be had.
    std::string temp_dir;
    // What the clipboard holds, and why setting it fails (when it does).
    std::string clipboard;
    std::optional<std::string> clipboard_fails;
    // The desktop's notification settings, in memory: none means the desktop has none.
    std::optional<std::vector<std::pair<std::string, std::map<std::string, std::uint32_t>>>> notification_store;
    std::optional<std::string> notification_read_fails;
    std::optional<std::string> notification_write_fails;
    // The webview engine's version ("" when none is found) and the host name.
    std::string webview_version;
    std::string host = "test-host";

    std::vector<std::uint32_t> alive_queries() const;
    std::vector<std::uint32_t> stopped() const;
    std::vector<std::pair<std::string, std::vector<std::string>>> started() const;
    int instance_queries() const { return instance_queries_; }

    std::optional<std::string> executable_path() const override { return executable; }
    std::uint32_t own_pid() const override { return pid; }
    std::optional<bool> process_alive(std::uint32_t pid) const override;
    std::optional<bool> runs_this_program(std::uint32_t pid) const override;
    std::vector<std::uint32_t> same_session_instances() const override;
    std::expected<void, std::string> stop_process(std::uint32_t pid) override;
    std::expected<void, std::string> start_detached(const std::string& program,
                                                    const std::vector<std::string>& args) override;
    std::string private_temp_dir() const override { return temp_dir; }
    std::expected<std::string, std::string> default_browser_command() const override { return browser_command; }
    std::expected<void, std::string> set_clipboard_text(const std::string& text) override;
    std::expected<std::optional<std::vector<std::string>>, std::string> notification_entries() const override;
    std::optional<std::uint32_t> notification_value(const std::string& entry, const std::string& name) const override;
    std::expected<void, std::string> set_notification_value(const std::string& entry, const std::string& name,
                                                            std::uint32_t value) override;
    std::string webview_runtime_version() const override { return webview_version; }
    std::string host_name() const override { return host; }

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::uint32_t> alive_queries_;
    mutable std::atomic<int> instance_queries_{0};
    std::vector<std::uint32_t> stopped_;
    std::vector<std::pair<std::string, std::vector<std::string>>> started_;
};

}  // namespace quendal::test
