/*
 * Keeps one generation of the call stream connected by running WebSocket sessions one after
 * another. stream_supervisor holds a Supervision in its coroutine frame for the whole run and
 * lends its client and tracker to each session in turn. When a session fails, the kind of error
 * selects one of three handlers, which update the shared RetryCounts and wait on the app's clock
 * before the loop goes on. Each round checks the generation and reads the token again, so a token
 * renewed by silent_reauth is used at the next connect. A superseded generation, a missing token
 * or a requested restart ends the loop.
 */
#include "calls/stream_supervisor.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "calls/calls_list.h"
#include "calls/calls_poll.h"
#include "calls/popup_close_rules.h"
#include "calls/stream_control.h"
#include "calls/websocket_session.h"
#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/http_client.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "core/reachability_probe.h"
#include "core/restart.h"
#include "core/secure_address.h"
#include "core/service_endpoints.h"
#include "core/session_file.h"
#include "core/session_vault.h"
#include "core/settings_file.h"
#include "core/sign_in_request.h"
#include "core/signed_in_session.h"
#include "core/tasks.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/outside_json.h"
#include "platform/shell.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

// Ceiling of the doubling pause in after_other_error: the pauses run 1, 2, 4, 8, 16 and then 30 s,
// because min(2 * 16, 30) is 30.
constexpr std::uint64_t kMaxBackoffSeconds = 30;
constexpr std::uint64_t kUnauthorizedWaitSeconds = 30;
// Applies from the fourth counted refusal on, so a token that stays refused costs one handshake
// every half hour instead of about two a minute.
constexpr std::uint64_t kPersistentUnauthorizedWaitSeconds = 1800;
constexpr std::uint32_t kReauthAtUnauthorizedCount = 3;
constexpr auto kAfterReauthPause = 2s;
// The count and the elapsed time must both be reached. With 60 s asked for, the waits of 5, 15,
// 30, 60 and 60 s put the refusals at about 0, 5, 20, 50, 110 and 170 s: the fifth still comes
// before 121 s, so the sixth is the first that can ask for the restart.
constexpr std::uint32_t kSelfHealLockedCount = 5;
constexpr std::uint64_t kSelfHealAfterSeconds = 121;
// A supervisor that starts this soon after a self-healing restart must not restart again.
constexpr std::uint64_t kSelfHealGuardSeconds = 299;
constexpr std::uint32_t kErrorsBeforeFallback = 3;

constexpr const char* kAutoHealFile = "last_auto_heal.txt";

std::string seconds_text(std::uint64_t seconds)
{
    return std::to_string(seconds);
}

// The signed-out state a persistent refusal leads to: the tray says so, and the sign-in window opens
// once per generation.
void surface_signed_out(AppHandle app, const SignInOpener& show_sign_in)
{
    // The process has one tray icon; the shell answers an error when it is not there, which changes
    // nothing here.
    (void)app.shell->set_tray_tooltip(kSignedOutTooltip);
    // exchange returns the previous value, so only the caller that finds false goes on to open the
    // window. after_unauthorized clears the flag when a silent re-authentication succeeds, which
    // lets a later refusal open it again.
    if (app.state->login_window_shown.exchange(true))
        return;
    write_log("STREAM: persistent 401 and no silent re-auth path, opening login window once");
    show_sign_in(app);
}

}  // namespace

// The base address is read from the build settings here, once. The session runner passes the
// client and tracker on by reference, so whoever runs the task must keep both alive until it ends;
// the strings are moved into ws_session, whose coroutine frame then owns them.
StreamSupervisorSeams default_stream_supervisor_seams(AppHandle app, SignInOpener show_sign_in)
{
    return StreamSupervisorSeams{
        .service_base_url = build_settings_of(app).service_base_url,
        .run_session =
            [](AppHandle app, HttpClient& client, StreamTracker& tracker, std::string ws_address,
               std::string poll_address, std::string token, std::uint64_t generation) {
                return ws_session(app, client, tracker, std::move(ws_address), std::move(poll_address),
                                  std::move(token), generation);
            },
        .restart = [](AppHandle app, const std::string& reason) { quit_and_restart(app, reason); },
        .start_error_probe = [](AppHandle app) { spawn_task("error_probe_task", error_probe_task(app)); },
        .show_sign_in = std::move(show_sign_in),
    };
}

std::string stream_endpoint(const std::string& service_base_url)
{
    std::string address = service_base_url;
    // Only the scheme word is swapped, 5 characters for "https" and 4 for "http", and the "://"
    // after it stays. An address with another scheme passes through unchanged. The base must end
    // in a slash, because "ws" is appended directly.
    if (address.starts_with("https://"))
        address.replace(0, 5, "wss");
    else if (address.starts_with("http://"))
        address.replace(0, 4, "ws");
    return address + "ws";
}

std::uint64_t locked_wait_seconds(std::uint32_t count, std::uint64_t asked)
{
    // With 60 s asked for, counts 1 to 4 wait 5, 15, 30 and 60 s. The asked time matters only from
    // the fourth on and can only lengthen the wait: asking for 10 s there still gives 30 s.
    switch (count) {
        case 0:
        case 1:
            return 5;
        case 2:
            return 15;
        case 3:
            return 30;
        default:
            return std::max<std::uint64_t>(asked, 30);
    }
}

std::optional<std::uint64_t> parse_auto_heal_time(std::string_view text)
{
    return parse_unsigned_text(text);
}

QCoro::Task<std::expected<void, std::string>> silent_reauth(AppHandle app, std::string service_base_url)
{
    struct Held {
        std::string user_id;
        std::string xsi_user_id;
        std::string auth_method;
    };
    // The three values are copied out inside `with`, so nothing below refers into the shared
    // session while the coroutine is suspended on the vault or the network.
    const std::optional<Held> held =
        app.state->session.with([](const std::optional<Session>& s) -> std::optional<Held> {
            if (!s)
                return std::nullopt;
            return Held{s->user_id, s->xsi_user_id, s->auth_method};
        });
    if (!held)
        co_return std::unexpected(std::string("no session"));
    // Only a password sign-in can be repeated without the user; for any other method the reason
    // goes back to the caller, which then shows the signed-out state.
    if (held->auth_method != "password")
        co_return std::unexpected("auth_method=" + held->auth_method + " has no local credentials to re-play");

    // Without a vault this stays empty and ends in the same error as a missing or empty entry. The
    // entry is looked up by xsi_user_id, while the sign-in request below is sent with user_id.
    std::optional<std::string> password;
    if (app.vault)
        password = co_await vault_get_password(*app.vault, held->xsi_user_id);
    if (!password || password->empty())
        co_return std::unexpected(std::string("no password in keyring"));

    auto client = build_http_client(build_settings_of(app));
    auto answer = co_await client->send(sign_in_request(service_base_url, held->user_id, *password));
    if (!answer)
        co_return std::unexpected("re-auth request failed: " + answer.error().message);
    // Parsed before the status is looked at, because a rejection carries its message in the JSON
    // too. An error page that is not JSON is therefore reported by its size alone, whatever its
    // status.
    const nlohmann::json document = parse_outside_json(answer->body);
    if (document.is_discarded())
        co_return std::unexpected("re-auth parse failed: the answer is not JSON (" +
                                  std::to_string(answer->body.size()) + " bytes)");
    if (answer->status >= 400)
        co_return std::unexpected("re-auth HTTP " + std::to_string(answer->status) + ": " +
                                  escape_control_characters(sign_in_error_message(document).value_or("rejected")));

    // The held session is replaced only after a token has been found in the reply, so each failure
    // up to here leaves the old session as it was.
    const SignInReply reply = read_sign_in_reply(document, held->user_id);
    if (reply.session_token.empty())
        co_return std::unexpected(std::string("re-auth response missing session_token"));

    // Stored again under the account the service answered (the entry under the old one stays).
    co_await store_signed_in_session(app, session_from_reply(reply, *password), true);
    co_return std::expected<void, std::string>{};
}

namespace {

// What the supervisor counts between sessions; a session that ends well starts the count anew.
struct RetryCounts {
    // The pause after the next failure of kind Other, doubled after each use.
    std::uint64_t backoff_seconds = 1;
    std::uint32_t unauthorized_count = 0;
    std::uint32_t locked_count = 0;
    // Unix seconds of the first LOCKED answer in the current run; 0 means that no run has begun.
    std::uint64_t first_locked_at = 0;
    std::uint32_t error_count = 0;
};

// One supervisor's run: what it reaches, what it lends each session and what it counts.
struct Supervision {
    AppHandle app;
    StreamSupervisorSeams seams;
    // after_other_error replaces this client between sessions, so each session gets a reference to
    // the current one and must not keep it past its end.
    std::shared_ptr<HttpClient> client;
    std::string poll_address;
    std::string auto_heal_file;
    StreamTracker tracker;
    RetryCounts counts;
    // Once true, this supervisor no longer restarts the program and only waits out LOCKED answers.
    bool auto_heal_done = false;
};

// Chosen once: a changed address takes effect with the next generation.
std::string choose_stream_address(AppHandle app, const std::string& service_base_url)
{
    // An address that came with the session is preferred; without a session, or with an empty
    // address in it, the service's own endpoint is used.
    std::string ws_address = app.state->session.with([&](const std::optional<Session>& s) {
        return s && !s->websocket_url.empty() ? s->websocket_url : stream_endpoint(service_base_url);
    });
    // The session token travels in the stream's address and headers: only over TLS.
    if (!is_secure_address(ws_address)) {
        write_log("STREAM: refusing stream address without TLS (url=" + redact_secrets(ws_address) +
                  "), using the service's endpoint");
        ws_address = stream_endpoint(service_base_url);
    }
    write_log("STREAM: WS-only path (url=" + redact_secrets(ws_address) + ")");
    return ws_address;
}

// Whether a self-healing restart happened so recently that this supervisor must not restart again.
bool auto_healed_lately(AppHandle app, const std::string& auto_heal_file)
{
    // No file, or text that is not a number, counts as no earlier restart, so self-healing stays
    // possible.
    const auto text = read_state_file(auto_heal_file);
    if (!text)
        return false;
    const auto last = parse_auto_heal_time(*text);
    if (!last)
        return false;
    const std::uint64_t ago = platform::age_seconds(app.clock->unix_seconds(), *last);
    // The limit itself still blocks: 299 s ago skips the restart, 300 s ago allows it.
    if (ago > kSelfHealGuardSeconds)
        return false;
    write_log("STARTUP: skipping auto-heal, previous attempt was " + seconds_text(ago) +
              "s ago (<5min); LOCKED will surface via wedge banner instead of looping");
    return true;
}

// A refused token: one silent re-authentication at the third refusal in a row, the signed-out state
// when that cannot be done, and a wait that grows once the refusals persist.
QCoro::Task<> after_unauthorized(Supervision& run)
{
    AppHandle app = run.app;
    // A reference into the supervisor's own counts; it stays valid across the awaits because the
    // supervisor is suspended in this call meanwhile.
    std::uint32_t& unauthorized_count = run.counts.unauthorized_count;
    ++unauthorized_count;
    // Compared with ==, so later refusals don't try again unless the count has been reset.
    // Refusals 1 and 2 just wait 30 s. The third tries the sign-in: success resets the count and
    // returns after a short pause, failure shows the signed-out state and waits 30 s. From the
    // fourth on the wait is 1800 s.
    if (unauthorized_count == kReauthAtUnauthorizedCount) {
        write_log("STREAM: 3 consecutive 401s, attempting one silent re-auth");
        auto reauth = co_await silent_reauth(app, run.seams.service_base_url);
        if (reauth) {
            write_log("STREAM: silent re-auth succeeded, resuming with fresh session");
            unauthorized_count = 0;
            app.state->login_window_shown.store(false);
            co_await app.clock->sleep(kAfterReauthPause);
            co_return;
        }
        write_log("STREAM: silent re-auth unavailable/failed (" + reauth.error() + "), surfacing signed-out state");
        surface_signed_out(app, run.seams.show_sign_in);
    }
    const std::uint64_t wait = unauthorized_count < 4 ? kUnauthorizedWaitSeconds : kPersistentUnauthorizedWaitSeconds;
    write_log("STREAM: 401 (" + std::to_string(unauthorized_count) + "x, retrying in " + seconds_text(wait) + "s)");
    co_await app.clock->sleep(std::chrono::seconds(wait));
}

// Another connection holds the session: a growing wait before the next handshake, and once, as a
// last resort after a long run of them, a restart. False when the restart was asked for.
QCoro::Task<bool> after_locked(Supervision& run, std::uint64_t asked)
{
    AppHandle app = run.app;
    RetryCounts& counts = run.counts;
    ++counts.locked_count;
    const std::uint64_t now = app.clock->unix_seconds();
    // Set by the first LOCKED answer only, so that elapsed measures the whole run and not the time
    // since the last answer.
    if (counts.first_locked_at == 0)
        counts.first_locked_at = now;
    const std::uint64_t elapsed = platform::age_seconds(now, counts.first_locked_at);
    const std::uint64_t wait = locked_wait_seconds(counts.locked_count, asked);
    write_log("STREAM LOCKED (" + std::to_string(counts.locked_count) + "x consecutive, " + seconds_text(elapsed) +
              "s in this run): another connection owns this session, re-handshaking in " + seconds_text(wait) + "s");
    // A later failure of kind Other starts again with a pause of 1 s.
    counts.backoff_seconds = 1;
    if (counts.locked_count >= kSelfHealLockedCount && elapsed >= kSelfHealAfterSeconds && !run.auto_heal_done) {
        // The mark stops a second attempt by this supervisor, and the time in the file stops the
        // next process through auto_healed_lately. The file has to be written before the restart
        // is asked for, since the restart ends the process. A failed write does not hold the
        // restart back.
        run.auto_heal_done = true;
        write_log(
            "STREAM LOCKED persistent (5+ consecutive over 2+ minutes), last resort: Quit & Restart to "
            "clear any local zombie instance");
        (void)write_state_file(run.auto_heal_file, std::to_string(app.clock->unix_seconds()));
        run.seams.restart(app, "auto-heal after 5 consecutive STREAM LOCKED over 2+ minutes");
        // The real restart ends the process; nothing of this supervisor runs after it.
        co_return false;
    }
    co_await app.clock->sleep(std::chrono::seconds(wait));
    co_return true;
}

// Any other failure: a doubling pause; from the third in a row the error probe, a fresh HTTP client
// and the calls list fetched directly, so that calls still pop while the stream is down.
QCoro::Task<> after_other_error(Supervision& run, const std::string& error, const std::string& token)
{
    AppHandle app = run.app;
    RetryCounts& counts = run.counts;
    // A different failure breaks the run of LOCKED answers, so both the count and the start time
    // begin anew.
    counts.locked_count = 0;
    counts.first_locked_at = 0;
    ++counts.error_count;
    write_log("STREAM ERROR (#" + std::to_string(counts.error_count) + "): " + escape_control_characters(error));
    // Happens only when the count reaches 3, so the probe starts and the client is rebuilt once
    // until the counts are reset. The session has ended by now, so replacing the client leaves it
    // no dangling reference, and the poll below already uses the new one.
    if (counts.error_count == kErrorsBeforeFallback) {
        run.seams.start_error_probe(app);
        write_log("STREAM: rebuilding HTTP client to drop stale connection pool");
        run.client = build_stream_client(build_settings_of(app));
    }
    // Runs at the third failure and at each one after it, before the pause. A failed poll is only
    // logged.
    if (counts.error_count >= kErrorsBeforeFallback) {
        auto calls = co_await poll_calls(*run.client, run.poll_address, token);
        if (!calls) {
            write_log("POLL FALLBACK ERROR: " + escape_control_characters(calls.error()));
        } else {
            write_log("POLL FALLBACK: got " + std::to_string(calls->listed) + " calls");
            popups_from_calls(app, *calls, run.tracker);
            close_sweep(app, run.tracker, *calls);
        }
    }
    // Sleeps first and doubles afterwards, so the first failure waits 1 s, the second 2 s and the
    // third 4 s.
    co_await app.clock->sleep(std::chrono::seconds(counts.backoff_seconds));
    counts.backoff_seconds = std::min(2 * counts.backoff_seconds, kMaxBackoffSeconds);
}

}  // namespace

QCoro::Task<> stream_supervisor(AppHandle app, std::uint64_t generation, StreamSupervisorSeams seams)
{
    // Counts this task as running; the loop is left only by break, so the matching decrement after
    // it is reached on each of those ways out.
    app.state->active_stream_tasks.fetch_add(1);
    Supervision run{.app = app,
                    .seams = std::move(seams),
                    .client = build_stream_client(build_settings_of(app)),
                    .auto_heal_file = data_file(app.state->data_dir, kAutoHealFile)};
    run.poll_address = run.seams.service_base_url + std::string(service_endpoints::kPoll.path);
    run.tracker.wrap_up_seconds = current_settings(app.state->data_dir).wrap_up_seconds;
    // A negative setting becomes 0 here, while wrap_up_seconds keeps the value as set: -1 gives -1
    // and 0.
    run.tracker.wrap_up_clamped = std::max<std::int64_t>(run.tracker.wrap_up_seconds, 0);
    const std::string ws_address = choose_stream_address(app, run.seams.service_base_url);
    // A restart shortly before this start counts as this supervisor's one attempt, which keeps the
    // program from restarting in a circle.
    run.auto_heal_done = auto_healed_lately(app, run.auto_heal_file);

    for (;;) {
        // Checked before each connect, not during the waits: a superseded generation leaves only
        // after the wait it is in has run out.
        if (!stream_is_current(app, generation)) {
            write_log("STREAM: gen " + std::to_string(generation) + " superseded or polling stopped, exiting");
            break;
        }
        const std::optional<std::string> token = held_session_token(app);
        if (!token)
            break;

        write_log("STREAM: connecting WebSocket");
        auto result = co_await run.seams.run_session(app, *run.client, run.tracker, ws_address, run.poll_address,
                                                     *token, generation);
        // Success also comes from a session that stopped because its generation was superseded;
        // the check at the top of the loop then ends the run. Otherwise the reconnect follows
        // without a pause and with fresh counts.
        if (result) {
            write_log("STREAM: server closed connection, reconnecting");
            run.counts = RetryCounts{};
            continue;
        }
        // result and token live until the end of this round, so the handlers may hold references
        // to them across their awaits.
        const StreamError& error = result.error();
        switch (error.kind) {
            case StreamError::Kind::Unauthorized:
                co_await after_unauthorized(run);
                continue;
            case StreamError::Kind::Other:
                co_await after_other_error(run, error.text, *token);
                continue;
            case StreamError::Kind::Locked:
                // `continue` goes on with the for loop; when false comes back, control leaves the
                // switch and reaches the break below it.
                if (co_await after_locked(run, error.lock_seconds))
                    continue;
        }
        // Only the self-healing restart gets here.
        break;
    }

    app.state->active_stream_tasks.fetch_sub(1);
    write_log("STREAM: stopped (gen=" + std::to_string(generation) + ")");
}

}  // namespace quendal
