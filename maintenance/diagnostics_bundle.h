#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// Ships the log lines not yet shipped with the session token; its outcome is not looked at. The
// shipping lives with the program's composition, so the command is handed it.
using ShipLogs = std::function<QCoro::Task<>(AppHandle app, std::string token)>;

// The file the diagnostics text is kept in, in the user's private temporary folder.
inline constexpr std::string_view kDiagnosticsTextFile = "quendal_diag.txt";

// "D-{%Y%m%d-%H%M%S}-{XXXX}": the local date and time of `local`, then the low 16 bits of
// `nanoseconds` as four upper-case hexadecimal digits.
std::string make_submission_id(const std::tm& local, std::uint32_t nanoseconds);

// "server returned {status}" for a status outside 200-299; none for a success.
std::optional<std::string> diagnostics_status_error(int status);

// What the diagnostics text is made of.
struct DiagnosticsTextParts {
    std::string version;
    std::string log_path;
    std::string notification_listing;
    bool session_active = false;
    // The whole log, or none when it cannot be read.
    std::optional<std::string> log;
};

// The diagnostics text: a header, the version, the log's path, the calling app's banner settings,
// whether a session is stored, then the last 50 lines of the log ("No log file found" without one).
std::string build_diagnostics_text(const DiagnosticsTextParts& parts);

// The command `submit_diagnostics`: sends a diagnostics document (JSON text) to the service.
QCoro::Task<std::expected<void, std::string>> submit_diagnostics(AppHandle app, std::string payload);

// The command `send_logs_and_diag`: ships the log (when signed in), then the health report (JSON
// text); answers the submission reference.
QCoro::Task<std::expected<std::string, std::string>> send_logs_and_diag(AppHandle app, std::string payload,
                                                                        ShipLogs ship_logs);

// The command `copy_diagnostics`: writes the diagnostics text to "quendal_diag.txt" in the private
// temporary folder and puts it on the clipboard; an error when the clipboard did not take it.
QCoro::Task<std::expected<void, std::string>> copy_diagnostics(AppHandle app);

}  // namespace quendal
