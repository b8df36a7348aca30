/*
 * Answers queries from public fields or fixed strings and turns actions into changes of those
 * fields, so a test prepares the answers first and reads the effects afterwards. No lock guards
 * the fields.
 */
#include "tests/support/recording_system.h"

namespace quendal::test {

std::optional<std::string> RecordingSystem::executable_path() const
{
    return "/opt/quendal/quendal";
}

std::uint32_t RecordingSystem::own_pid() const
{
    return pid;
}

std::optional<bool> RecordingSystem::process_alive(std::uint32_t id) const
{
    // The optional is engaged either way: an id outside the set gives false, not nullopt.
    return alive.contains(id);
}

std::vector<std::uint32_t> RecordingSystem::same_session_instances() const
{
    return instances;
}

std::expected<void, std::string> RecordingSystem::stop_process(std::uint32_t id)
{
    // A later `process_alive(id)` now gives false. Stopping an id that isn't in the set succeeds
    // too.
    alive.erase(id);
    return {};
}

std::expected<void, std::string> RecordingSystem::start_detached(const std::string& program,
                                                                 const std::vector<std::string>& args)
{
    // A failing program returns before the push, so `started` holds successful starts only.
    if (const auto it = fail_start.find(program); it != fail_start.end())
        return std::unexpected(it->second);
    started.push_back({program, args});
    return {};
}

std::string RecordingSystem::private_temp_dir() const
{
    return temp_dir;
}

std::expected<std::string, std::string> RecordingSystem::default_browser_command() const
{
    return browser_command;
}

std::expected<void, std::string> RecordingSystem::set_clipboard_text(const std::string& text)
{
    clipboard = text;
    return {};
}

std::string RecordingSystem::webview_runtime_version() const
{
    return "108.0.5359.220";
}

std::string RecordingSystem::host_name() const
{
    return "test-host";
}

}  // namespace quendal::test
