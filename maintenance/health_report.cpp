/*
 * Gathers the health report as one JSON document and hands it out as text. `build_health_report`
 * first waits for the network probes and the stored session, then `local_sections` reads the
 * clock, the log, the stream counters and the monitors without further waiting. Small builders
 * supply one section each, putting null or a fallback word where a value is absent. The stored
 * session feeds the identity and session sections, whereas the stream section looks at the session
 * held in memory, so the two can differ.
 */
#include "maintenance/health_report.h"

#include <cmath>

#include "context/application_context.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/text.h"
#include "maintenance/health_network.h"
#include "maintenance/log_scan.h"
#include "maintenance/rfc3339_time.h"
#include "maintenance/update_release_memory.h"
#include "platform/clock.h"
#include "platform/system.h"

namespace quendal {

namespace {

// Ten minutes, as the key `stream_errors_last_10_min` says; change the two together.
constexpr std::int64_t kStreamErrorWindowMillis = 600'000;
constexpr std::size_t kPopupLineCharacters = 140;
constexpr std::size_t kProbeLineCharacters = 220;

// Missing, empty and badly encoded text all become "unknown", so the field is always a readable
// string.
std::string or_unknown(const std::optional<std::string>& text)
{
    return text && !text->empty() && is_valid_utf8(*text) ? *text : std::string("unknown");
}

// An engine version that is empty or not UTF-8 counts as not found: the version is null and the
// status "missing", so the two fields always agree.
nlohmann::json runtime_info(AppHandle app, std::uint64_t now)
{
    const std::string engine = app.system->webview_runtime_version();
    const bool found = !engine.empty() && is_valid_utf8(engine);
    return {{"app_version", kVersion},
            {"webview2_version", found ? nlohmann::json(engine) : nlohmann::json(nullptr)},
            {"webview2_status", found ? "ok" : "missing"},
            {"os", kPlatformOsName},
            {"hostname", or_unknown(app.system->host_name())},
            {"exe_path", or_unknown(app.system->executable_path())},
            {"app_uptime_seconds", platform::age_seconds(now, app.state->started_at.get())}};
}

// A stored time of 0 stands for "not yet". The uptime is then 0 seconds, but the age of the last
// frame is null, because 0 there would read as a frame that has just arrived.
nlohmann::json stream_telemetry(AppHandle app, std::uint64_t now)
{
    const std::uint64_t frames = app.state->frames_since_connect.load();
    const std::uint64_t connected_at = app.state->stream_connected_at.get();
    const std::uint64_t last_bytes_at = app.state->last_stream_bytes_at.get();
    // The transport is named from the presence of a session in memory, not from an open
    // connection; read it together with the uptime and the frame count.
    const bool holds_session = app.state->session.with([](const auto& s) { return s.has_value(); });
    const std::uint64_t uptime = connected_at == 0 ? 0 : platform::age_seconds(now, connected_at);
    return {{"transport", holds_session ? "websocket" : "unknown"},
            {"frames_received_since_connect", frames},
            {"stream_uptime_seconds", uptime},
            {"last_frame_seconds_ago",
             last_bytes_at == 0 ? nlohmann::json(nullptr) : nlohmann::json(platform::age_seconds(now, last_bytes_at))}};
}

nlohmann::json display_info(AppHandle app)
{
    const nlohmann::json monitors = monitors_json(app.shell->monitors());
    const auto last = app.state->last_popup_position.get();
    // Stays null until a popup position has been recorded.
    nlohmann::json position = nullptr;
    if (last)
        position = {{"x", last->x}, {"y", last->y}, {"width", last->width}, {"height", last->height}};
    return {{"monitor_count", monitors.size()}, {"monitors", monitors}, {"last_popup_position", position}};
}

// Everything after the probes and the session: the runtime, the log's recent lines, the stream and
// the display, and the time the document was put together.
nlohmann::json local_sections(AppHandle app, nlohmann::json network, const std::optional<Session>& stored)
{
    // One reading serves the runtime, stream and manifest sections, so their ages are measured
    // from the same moment.
    const std::uint64_t now = app.clock->unix_seconds();
    const std::uint64_t now_ms = app.clock->unix_millis();
    nlohmann::json runtime = runtime_info(app, now);

    // The log is read once for all sections. `lines` holds views into `log`, so `log` must stay
    // alive and unchanged until the document is built.
    const std::string log = read_log_text(log_path());
    const auto lines = split_log_lines(log);
    // Either marker will do, and the newest matching line is cut to 140 characters. Without a
    // match the report carries a short phrase in parentheses, not null.
    const auto popup_line = newest_line_containing(lines, {"POPUP CREATE", "popup_shown"}, kPopupLineCharacters);
    const auto probe_line = newest_line_containing(lines, {"REACHABILITY_PROBE summary"}, kProbeLineCharacters);
    nlohmann::json recent = {{"stream_errors_last_10_min",
                              count_recent_stream_errors(lines, local_wall_clock(now_ms) - kStreamErrorWindowMillis)},
                             {"last_popup_log", popup_line.value_or("(none in current log)")},
                             {"last_reachability_log", probe_line.value_or("(none yet, run the check above)")},
                             {"stream", stream_telemetry(app, now)},
                             {"display", display_info(app)}};

    return {{"generated_at", rfc3339_local(app.clock->unix_millis())},
            {"network", std::move(network)},
            {"identity", health_identity(stored)},
            {"session_check", session_check(stored)},
            {"runtime", std::move(runtime)},
            {"recent_state", std::move(recent)},
            {"log_tail", log_tail(lines)},
            {"update_manifest", update_manifest_health(read_release_seen(release_seen_path(app.state->data_dir)),
                                                       static_cast<std::int64_t>(now))}};
}

}  // namespace

// `index` is the position in the shell's list, starting at 0. A name that is not UTF-8 becomes an
// empty string, and a scale factor that is not finite becomes null, since JSON has no NaN or
// infinity.
nlohmann::json monitors_json(const std::vector<platform::Monitor>& monitors)
{
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        list.push_back({{"index", i},
                        {"name", is_valid_utf8(m.name) ? m.name : std::string()},
                        {"x", m.position.x},
                        {"y", m.position.y},
                        {"width", m.size.width},
                        {"height", m.size.height},
                        {"scale_factor",
                         std::isfinite(m.scale_factor) ? nlohmann::json(m.scale_factor) : nlohmann::json(nullptr)}});
    }
    return list;
}

// Without a session the object holds `logged_in` alone, so readers must test that key before they
// use the others.
nlohmann::json health_identity(const std::optional<Session>& session)
{
    if (!session)
        return {{"logged_in", false}};
    return {{"logged_in", true},
            {"user_id", session->user_id},
            {"xsi_user_id", session->xsi_user_id},
            {"extension", session->extension},
            {"company_id", session->company_id},
            {"xsi_canonical_match", session->xsi_user_id == session->user_id},
            {"expires_at", session->expires_at}};
}

// Reports whether the token and the password are present but never their values, as the report may
// leave the machine.
nlohmann::json session_check(const std::optional<Session>& session)
{
    if (!session)
        return {{"status", "skipped"}, {"reason", "not_logged_in"}};
    const bool token = !session->session_token.empty();
    const bool password = !session->password.empty();
    // A token is required in every case, a password only when the method is not "oauth". A token
    // without a password is therefore "ok" for "oauth" and "fail" for any other method.
    const bool complete = token && (password || session->auth_method == "oauth");
    return {{"status", complete ? "ok" : "fail"},
            {"token_present", token},
            {"expires_at", session->expires_at},
            // The report does not judge the expiry time.
            {"expired", false},
            {"xsi_password_in_keyring", password}};
}

// The local sections come last, so their times and log lines date from after the probes, which may
// take a while. They are built in a plain function because GCC 12 does not accept their
// initializer lists in a coroutine.
QCoro::Task<nlohmann::json> build_health_report(AppHandle app)
{
    nlohmann::json network = co_await probe_health_targets(app.context->settings);
    const std::optional<Session> stored = co_await app.state->session_load.load(app.state->data_dir, *app.vault);
    co_return local_sections(app, std::move(network), stored);
}

// The -1 gives compact text on a single line, and `false` keeps non-ASCII characters as UTF-8
// instead of escaping them.
std::string health_report_text(const nlohmann::json& report)
{
    // nlohmann's objects keep their keys sorted by byte; text that is not UTF-8 cannot reach the
    // report, but a replacement character is better than a failed check should it ever.
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Failed probes are entries in the report, not errors of the command. The log line is written
// after the report is built, so it first shows up in the log tail of a later check.
QCoro::Task<std::expected<std::string, std::string>> run_health_check(AppHandle app)
{
    const nlohmann::json report = co_await build_health_report(app);
    write_log("HEALTH_CHECK: ran via diagnostics window");
    co_return health_report_text(report);
}

}  // namespace quendal
