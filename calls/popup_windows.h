#pragma once

#include <expected>
#include <string>

#include "app/app_handle.h"

namespace quendal {

// Creates one hidden, ready popup window ("popup-pool-{n}") so that a call pops without a page load.
std::expected<void, std::string> spawn_standby_popup(AppHandle app);

}  // namespace quendal
