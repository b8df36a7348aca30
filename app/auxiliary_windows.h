#pragma once

#include <expected>
#include <string>

#include "core/app_handle.h"
#include "platform/shell.h"

namespace quendal {

// The windows' descriptions, one place for each builder and its tests.
platform::WindowSpec about_window_spec();
platform::WindowSpec warmup_window_spec();

// Creates the hidden off-screen warm-up window unless it exists. A failure is only logged.
std::expected<void, std::string> spawn_warmup_window(AppHandle app);

// The tray's about entry: creates the about window when none exists; a failure is dropped.
void open_about_window(AppHandle app);

}  // namespace quendal
