#pragma once

#include <expected>
#include <string>

#include "app/app_handle.h"

namespace quendal {

// Opens (or shows) the sign-in window.
std::expected<void, std::string> open_login_window(AppHandle app);

// Creates the hidden off-screen warm-up window unless it exists.
std::expected<void, std::string> spawn_warmup_window(AppHandle app);

}  // namespace quendal
