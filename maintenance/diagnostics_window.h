#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"
#include "platform/shell.h"

namespace quendal {

// The health-check window: label "diagnostics", centred, resizable down to 520 x 600.
platform::WindowSpec diagnostics_window_spec();

// Shows and focuses the health-check window, or creates it when none exists; the shell's creation
// error is the error.
QCoro::Task<std::expected<void, std::string>> build_diagnostics_window(AppHandle app);

// The command `open_diagnostics_window`.
QCoro::Task<std::expected<void, std::string>> open_diagnostics_window(AppHandle app);

// The command `close_diagnostics_window`.
QCoro::Task<std::expected<void, std::string>> close_diagnostics_window(AppHandle app);

}  // namespace quendal
