/*
 * Ties the webview's stored data to one program version, with a small text file as the memory
 * between starts.
 */
#include "app/version_check.h"

#include <filesystem>

#include "core/data_dir.h"
#include "core/local_log.h"
#include "core/text.h"
#include "maintenance/cache_clearing.h"

namespace quendal {

bool check_version_change(const std::string& data_dir, std::string_view version)
{
    const std::filesystem::path dir(data_dir);
    const std::string last(trim(read_state_file((dir / "last_version.txt").string()).value_or(""), kAsciiBlanks));
    if (last == version)
        return false;

    write_log("VERSION CHANGED: " + last + " -> " + std::string(version) + ", clearing Qt WebEngine cache");
    const std::filesystem::path webview_data(webview_data_dir(data_dir));
    std::error_code ec;
    // Filesystem errors land in `ec` instead of throwing: a failed check skips the removal, a
    // failed removal skips the log line.
    if (std::filesystem::exists(webview_data, ec)) {
        std::filesystem::remove_all(webview_data, ec);
        if (!ec)
            write_log(kWebEngineCacheCleared);
    }
    // Comes after the removal, so a start cut short during it still finds the old version and
    // clears again.
    write_state_file((dir / "last_version.txt").string(), std::string(version));
    return true;
}

}  // namespace quendal
