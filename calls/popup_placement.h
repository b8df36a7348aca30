#pragma once

#include <expected>
#include <string>

#include "app/app_handle.h"
#include "platform/shell.h"

namespace quendal {

// The command `get_popup_position`: the default corner of the primary monitor, answered as [x, y].
std::expected<platform::LogicalPosition, std::string> get_popup_position(AppHandle app);

// The command `save_popup_position`: stores where the user moved a popup ("remember" mode).
void save_popup_position(AppHandle app, double x, double y);

}  // namespace quendal
