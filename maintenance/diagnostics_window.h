#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "app/app_handle.h"

namespace quendal {

// The command `open_diagnostics_window`.
QCoro::Task<std::expected<void, std::string>> open_diagnostics_window(AppHandle app);

// The command `close_diagnostics_window`.
QCoro::Task<std::expected<void, std::string>> close_diagnostics_window(AppHandle app);

}  // namespace quendal
