#include "maintenance/cache_clearing.h"

#include <filesystem>

#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/local_log.h"
#include "core/restart.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace quendal {

namespace {

// Present while a clearing of the webview's data waits for the next start.
constexpr const char* kClearRequestFile = "clear_webview_data";

}  // namespace

std::string webview_data_dir(const std::string& data_dir)
{
    return data_file(data_dir, "webengine");
}

std::expected<void, std::string> clear_cache_and_restart(AppHandle app)
{
    write_log("CACHE: clearing Qt WebEngine cache and restarting");
    const auto executable = app.system->executable_path();
    if (!executable)
        return std::unexpected(std::string("Cannot determine the program's path"));

    // The folder is in use by every window of this process, so the next start removes it before it
    // builds its first webview; the request is a file so that it outlives this process.
    const std::string request = data_file(app.state->data_dir, kClearRequestFile);
    if (auto asked = try_write_state_file(request, "1"); !asked)
        return std::unexpected("Cannot prepare the cache clearing: " + asked.error());

    const RestartHelper helper = restart_helper(app.system->own_pid(), *executable);
    if (auto started = app.system->start_detached(helper.program, helper.args); !started) {
        std::error_code ec;
        std::filesystem::remove(request, ec);
        write_log("CACHE: restart helper failed to start: " + started.error());
        return std::unexpected("Cannot restart the program: " + started.error());
    }
    write_log("CACHE: restarting app...");
    app.shell->exit(0);
    return {};
}

bool clear_webview_data_if_asked(const std::string& data_dir)
{
    const std::string request = data_file(data_dir, kClearRequestFile);
    std::error_code ec;
    if (!std::filesystem::exists(request, ec))
        return false;
    std::filesystem::remove_all(webview_data_dir(data_dir), ec);
    if (ec) {
        write_log("CACHE: could not clear the Qt WebEngine cache: " + ec.message());
        // The request stays, so that the next start tries again.
        return false;
    }
    std::filesystem::remove(request, ec);
    write_log(kWebEngineCacheCleared);
    return true;
}

}  // namespace quendal
