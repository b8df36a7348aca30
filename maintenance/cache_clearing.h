#pragma once

#include <expected>
#include <string>

#include "core/app_handle.h"

namespace quendal {

// The log line of a cleared webview data folder, at start-up after a version change or on request.
inline constexpr char kWebEngineCacheCleared[] = "CACHE: Qt WebEngine cache cleared";

// The webview's data folder inside the data folder `data_dir`: Qt WebEngine's profile (storage and
// cache) lives there, so that one folder holds everything the program keeps.
std::string webview_data_dir(const std::string& data_dir);

// The command `clear_cache_and_restart`: asks the next start to remove the webview's data folder
// before any webview exists, leaves a helper that starts the program again and ends this process.
// Answers only when the restart cannot be prepared: the error says why, and the program keeps
// running as it was.
std::expected<void, std::string> clear_cache_and_restart(AppHandle app);

// At start-up, before any webview is built: removes the webview's data folder when the last run
// asked for it. Returns whether it did.
bool clear_webview_data_if_asked(const std::string& data_dir);

}  // namespace quendal
