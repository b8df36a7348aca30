/*
 * Sends diagnostics documents to the service and puts a plain-text summary on the clipboard. Both
 * sending commands go through `post_diagnostics`, which turns a transport failure or an
 * unsuccessful status into an error string; `send_logs_and_diag` ships the log before that and
 * makes a submission reference after it. `copy_diagnostics` gathers its parts, lets
 * `build_diagnostics_text` join them, then writes a file and fills the clipboard. The text
 * builder, the status check and `make_submission_id` work from their arguments alone, so clocks,
 * files and the session are read by their callers.
 */
#include "maintenance/diagnostics_bundle.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <QSaveFile>
#include <QStringDecoder>

#include "context/identity.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/text.h"
#include "maintenance/notification_suppression.h"
#include "platform/system.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

// The bundle goes without the session's token, also when signed in: support reads it by its reference.
inline constexpr ServiceEndpoint kDiagnostics{"diagnostics", false, 15s};

constexpr std::size_t kDiagnosticsLogLines = 50;

// The payload goes out exactly as handed in, without being parsed, so callers must pass finished
// JSON text. The timeout comes from the endpoint's entry, which gives both sending commands the
// same limit.
HttpRequest diagnostics_request(const BuildSettings& settings, std::string payload)
{
    HttpRequest request;
    request.method = "POST";
    request.url = service_url(settings, kDiagnostics);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(payload);
    request.timeout = kDiagnostics.limit;
    return request;
}

// Writes no log line on failure: the two kinds of error, "send failed: ..." and "server returned
// ...", reach the caller as text, and the body of the answer is not looked at.
QCoro::Task<std::expected<void, std::string>> post_diagnostics(AppHandle app, std::string payload)
{
    auto client = build_http_client(build_settings_of(app));
    // `client` is a local of the coroutine, so it stays alive while the request is under way.
    const auto answer = co_await client->send(diagnostics_request(build_settings_of(app), std::move(payload)));
    if (!answer)
        co_return std::unexpected("send failed: " + answer.error().message);
    if (auto refused = diagnostics_status_error(answer->status))
        co_return std::unexpected(std::move(*refused));
    co_return std::expected<void, std::string>{};
}

std::string new_submission_id()
{
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Subtracting the whole seconds leaves only the fraction, at most 999,999,999, which fits the
    // 32 bits that `make_submission_id` takes.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        since_epoch - std::chrono::duration_cast<std::chrono::seconds>(since_epoch));
    return make_submission_id(local, static_cast<std::uint32_t>(nanoseconds.count()));
}

// The whole file as UTF-8 text; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_utf8_file(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string bytes = std::move(text).str();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return bytes;
}

// QSaveFile writes to a temporary file and replaces the target only in `commit`, so a failure
// leaves an earlier file intact. The result of `write` needs no check of its own, because a failed
// write makes `commit` fail.
std::expected<void, std::string> write_private_text(const std::string& path, const std::string& text)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString().toStdString());
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit())
        return std::unexpected(file.errorString().toStdString());
    return {};
}

}  // namespace

std::string make_submission_id(const std::tm& local, std::uint32_t nanoseconds)
{
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    char suffix[8] = {};
    // The mask keeps the suffix at four digits: 123,456,789 is 0x075BCD15 and gives "CD15".
    // Together with the terminator that fits the 8 bytes.
    std::snprintf(suffix, sizeof suffix, "%04X", nanoseconds & 0xFFFFu);
    return std::string("D-") + stamp + "-" + suffix;
}

// For example, 204 gives none and 302 gives "server returned 302": a redirect that arrives here
// counts as a failure.
std::optional<std::string> diagnostics_status_error(int status)
{
    if (status >= 200 && status <= 299)
        return std::nullopt;
    return "server returned " + std::to_string(status);
}

std::string build_diagnostics_text(const DiagnosticsTextParts& parts)
{
    // This text stays only when there is no log; a log that was read but is empty leaves the
    // section blank.
    std::string recent = "No log file found";
    if (parts.log) {
        const auto lines = split_log_lines(*parts.log);
        const std::size_t first = lines.size() > kDiagnosticsLogLines ? lines.size() - kDiagnosticsLogLines : 0;
        recent.clear();
        for (std::size_t i = first; i < lines.size(); ++i) {
            // Breaks go between lines only, so the text ends without one.
            if (i > first)
                recent += '\n';
            recent += lines[i];
        }
    }
    return "=== Quendal Diagnostics ===\nVersion: " + parts.version + "\nLog: " + parts.log_path +
           "\nWebex Status: " + parts.notification_listing +
           "\nSession: " + (parts.session_active ? "Active" : "None") + "\n\n=== Recent Log ===\n" + recent;
}

QCoro::Task<std::expected<void, std::string>> submit_diagnostics(AppHandle app, std::string payload)
{
    auto sent = co_await post_diagnostics(app, std::move(payload));
    if (!sent)
        co_return sent;
    write_log("DIAGNOSTICS: submitted to support");
    co_return std::expected<void, std::string>{};
}

// Shipping needs both a token and a filled `ship_logs`, as calling an empty std::function throws.
// Without either, the bundle is still sent.
QCoro::Task<std::expected<std::string, std::string>> send_logs_and_diag(AppHandle app, std::string payload,
                                                                        ShipLogs ship_logs)
{
    // Support reads the bundle beside the log, so the log goes first whatever the user's setting for
    // remote logs says; a failed shipment shows in the log only.
    if (std::string token = session_token(app); !token.empty() && ship_logs)
        co_await ship_logs(app, std::move(token));

    auto sent = co_await post_diagnostics(app, std::move(payload));
    if (!sent)
        co_return std::unexpected(std::move(sent.error()));
    // Made only after the service has accepted the bundle, so a failed send gives the user no
    // reference and leaves none in the log.
    std::string id = new_submission_id();
    write_log("DIAGNOSTICS: bundle sent submission_id=" + id);
    co_return id;
}

QCoro::Task<std::expected<void, std::string>> copy_diagnostics(AppHandle app)
{
    // Tells only whether a session could be loaded; its expiry is not considered.
    const bool session_active = (co_await app.state->session_load.load(app.state->data_dir, *app.vault)).has_value();
    // The log is read before this command reports its own outcome, so the copied text does not
    // contain those lines.
    const std::string text = build_diagnostics_text(DiagnosticsTextParts{
        .version = std::string(kVersion),
        .log_path = log_path(),
        .notification_listing = calling_app_notification_listing(*app.system),
        .session_active = session_active,
        .log = read_utf8_file(log_path()),
    });

    // The file lies in a folder only this user may enter: it holds account details and log lines.
    if (const std::string dir = app.system->private_temp_dir(); dir.empty()) {
        // A missing folder or a failed write is logged and no more: the clipboard is still filled,
        // and its result alone decides what the command answers.
        write_log("DIAGNOSTICS: no private temporary folder for " + std::string(kDiagnosticsTextFile));
    } else if (auto written = write_private_text(dir + "/" + std::string(kDiagnosticsTextFile), text); !written) {
        write_log("DIAGNOSTICS: could not write " + std::string(kDiagnosticsTextFile) + ": " + written.error());
    }

    if (auto copied = app.system->set_clipboard_text(text); !copied) {
        write_log("DIAGNOSTICS: copy failed: " + copied.error());
        co_return std::unexpected("Could not copy to the clipboard: " + copied.error());
    }
    write_log("DIAGNOSTICS: copied via settings");
    co_return std::expected<void, std::string>{};
}

}  // namespace quendal
