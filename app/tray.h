#pragma once

#include <expected>
#include <string>

#include "app/app_handle.h"

namespace quendal {

// Builds the tray icon and its menu; the first entry reads "Login" or "Logout" by the held session.
// An error fails the set-up step.
std::expected<void, std::string> build_tray(AppHandle app);

}  // namespace quendal

namespace quendal {

// Rebuilds the tray menu for the held session (signed-in or signed-out entries).
void rebuild_tray_menu(AppHandle app);

}  // namespace quendal
