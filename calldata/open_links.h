#pragma once

#include <expected>
#include <string>

#include "core/app_handle.h"

namespace quendal {

// Opens an address with the desktop's handler for its scheme (xdg-open), without waiting for it. The
// address passes the one check and rebuild of every opened address (`address_to_open`) and is handed
// over as one argument, never through a shell. Error: "Fallback open failed: {}".
std::expected<void, std::string> shell_open_url(AppHandle app, const std::string& url);

}  // namespace quendal
