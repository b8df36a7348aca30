#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// The command `run_health_check`: the health report as JSON text.
QCoro::Task<std::expected<std::string, std::string>> run_health_check(AppHandle app);

}  // namespace quendal
