#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// The command `submit_diagnostics`: sends a diagnostics document (JSON text) to the service.
QCoro::Task<std::expected<void, std::string>> submit_diagnostics(AppHandle app, std::string payload);

// The command `send_logs_and_diag`: ships the log, then the health report (JSON text); answers the
// submission reference.
QCoro::Task<std::expected<std::string, std::string>> send_logs_and_diag(AppHandle app, std::string payload);

// The command `copy_diagnostics`: puts the plain-text diagnostics summary on the clipboard.
void copy_diagnostics(AppHandle app);

}  // namespace quendal
