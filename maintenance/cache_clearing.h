#pragma once

#include <expected>
#include <string>

#include "core/app_handle.h"

namespace quendal {

// The command `clear_cache_and_restart`: clears the webview's data and restarts the program; returns
// only when the restart cannot be prepared.
std::expected<void, std::string> clear_cache_and_restart(AppHandle app);

}  // namespace quendal
