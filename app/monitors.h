#pragma once

#include <expected>
#include <string>

#include "core/app_handle.h"

namespace quendal {

// The command `get_monitors`: the desktop's monitors as JSON text of a list of {index, name}.
std::expected<std::string, std::string> get_monitors(AppHandle app);

}  // namespace quendal
