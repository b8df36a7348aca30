#pragma once

#include <expected>
#include <string>

#include "app/app_handle.h"

namespace quendal {

// Builds the tray icon and its menu; the first entry reads "Login" or "Logout" by the held session.
// An error fails the set-up step.
std::expected<void, std::string> build_tray(AppHandle app);

}  // namespace quendal
