#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "platform/shell.h"

namespace quendal {

// "1536", "1706.6666666666667": the shortest decimal that reads back as `value`, no fraction part
// when the value is whole.
std::string shortest_decimal(double value);

// The JSON text of the list of monitor entries ({height, index, name, scale, width, x, y}) for
// `monitors` in their given order: sizes in logical pixels, positions in physical ones.
std::string monitor_list_text(const std::vector<platform::Monitor>& monitors);

// The command `get_monitors`: the desktop's monitors in the shell's order, the same order the popup
// placement reads the `display_monitor` setting in. Never fails; no monitors give "[]".
std::expected<std::string, std::string> get_monitors(AppHandle app);

}  // namespace quendal
