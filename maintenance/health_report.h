#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QCoroTask>

#include "core/app_handle.h"
#include "core/session.h"
#include "platform/shell.h"

namespace quendal {

// The health report's `monitors`: per monitor its `index`, `name`, physical `x`, `y`, `width`,
// `height` and `scale_factor` (null when not a finite number).
nlohmann::json monitors_json(const std::vector<platform::Monitor>& monitors);

// `identity` and `session_check` of the stored session (none: signed out).
nlohmann::json health_identity(const std::optional<Session>& session);
nlohmann::json session_check(const std::optional<Session>& session);

// The health report: the network probes, the stored session (read through the usual load, with its
// effects), this program's runtime, the stream's telemetry, the monitors and the log's recent lines.
// Every source that cannot be read has a fallback, so it never fails. Logs nothing itself.
QCoro::Task<nlohmann::json> build_health_report(AppHandle app);

// The report as the page gets it: compact, keys in ascending byte order at every depth, characters
// other than quotes, backslashes and controls written as they are.
std::string health_report_text(const nlohmann::json& report);

// The command `run_health_check`: the health report as JSON text; it has no error answer.
QCoro::Task<std::expected<std::string, std::string>> run_health_check(AppHandle app);

}  // namespace quendal
