/*
 * Carries out the sign-in commands and the sign-out. A password login asks the service and reads
 * its verdict, while an OAuth completion makes its session from values it was handed; both then
 * run the same success path, which `complete_sign_in` also opens to a session built by its caller.
 * That path stores the session before the stream, the windows and the tray menu are touched.
 * Failures come back as text for the user, with `network_hint` added where the service itself
 * seems not to have been reached.
 */
#include "app/sign_in.h"

#include <optional>
#include <utility>

#include "app/auxiliary_windows.h"
#include "app/login_window.h"
#include "app/tray.h"
#include "calls/call_records.h"
#include "calls/popup_windows.h"
#include "calls/stream_control.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/session_file.h"
#include "core/session_json.h"
#include "core/session_vault.h"
#include "core/sign_in_request.h"
#include "core/signed_in_session.h"
#include "core/text.h"
#include "platform/outside_json.h"
#include "platform/shell.h"

namespace quendal {

namespace {

// How much of a foreign answer the log keeps.
constexpr std::size_t kBodyPreviewCharacters = 300;

// The two sign-in kinds differ in what the success path logs and whether the vault is used.
enum class SignInKind { Password, OAuth };

// An OAuth session: the values the page was given, no password (nothing goes into the vault), the
// XSI account is the service's user id, and the stream uses the service's own endpoint.
Session oauth_session(const nlohmann::json& granted)
{
    Session session;
    // The granted members are read first, because the XSI user id below is a copy of the user id.
    read_granted_members(granted, session);
    session.xsi_user_id = session.user_id;
    session.use_websocket = true;
    session.websocket_url = "";
    session.auth_method = "oauth";
    session.password = "";
    return session;
}

QCoro::Task<> run_success_path(AppHandle app, Session session, SignInKind kind)
{
    // Built before the session is moved into the store call; afterwards its strings can no longer
    // be relied on.
    const std::string summary = "user=" + session.user_id + " ext=" + session.extension + " group=" + session.group_id;
    co_await store_signed_in_session(app, std::move(session), kind == SignInKind::Password);
    write_log((kind == SignInKind::Password ? "LOGIN SUCCESS: " : "OAUTH LOGIN SUCCESS: ") + summary);

    app.state->log_ship_refused.store(false);
    start_stream(app, show_login_window);
    (void)spawn_warmup_window(app);

    if (!app.calls->standby_popup() && !app.calls->has_call_popups())
        (void)spawn_standby_popup(app);

    if (auto autostart = app.shell->set_autostart(true); !autostart)
        write_log("AUTOSTART ERROR: " + autostart.error());
    else if (kind == SignInKind::Password)
        write_log("AUTOSTART: enabled");

    rebuild_tray_menu(app);
}

}  // namespace

std::string network_hint(const BuildSettings& s)
{
    return "Couldn't reach the Quendal sign-in server. Your network is blocking our connection. Ask your IT to "
           "allow outbound HTTPS to " +
           s.service_host + ", " + s.known_xsi_host + ", " + s.font_css_host + " and " + s.font_file_host + ".";
}

QCoro::Task<> complete_sign_in(AppHandle app, Session session)
{
    // Any method other than "oauth", an empty one included, counts as a password sign-in and so
    // asks for the vault.
    const auto kind = session.auth_method == "oauth" ? SignInKind::OAuth : SignInKind::Password;
    co_await run_success_path(app, std::move(session), kind);
}

// The parameters are taken by value because the coroutine suspends while the request runs, and
// references to the caller's strings could dangle by then. The checks run in order: transport
// error, body that is not JSON, error status, other status outside 200 to 299, missing token. Only
// an answer that passes them all reaches the success path.
QCoro::Task<std::expected<JsonAnswer, std::string>> quendal_login(AppHandle app, std::string user_id,
                                                                  std::string password)
{
    write_log("LOGIN: attempting for " + user_id);

    const BuildSettings& settings = build_settings_of(app);
    auto client = build_http_client(settings);
    const HttpResult result = co_await client->send(sign_in_request(settings.service_base_url, user_id, password));
    if (!result) {
        write_log("LOGIN ERROR: " + result.error().message);
        if (result.error().timed_out())
            co_return std::unexpected("Timed out trying to reach the Quendal sign-in server. " +
                                      network_hint(settings));
        co_return std::unexpected(network_hint(settings) + " (details: " + result.error().message + ")");
    }

    const HttpResponse& response = *result;
    const std::string status = std::to_string(response.status);
    // Parsed before the status is looked at: an HTML page from a proxy with status 200 is reported
    // as a blocked network, not as a sign-in.
    const nlohmann::json document = parse_outside_json(response.body);
    if (document.is_discarded()) {
        write_log("LOGIN BLOCKED (non-JSON " + status + " response, " + std::to_string(response.body.size()) +
                  " bytes)");
        co_return std::unexpected(network_hint(settings) + " (network returned a " + status + " page instead of JSON)");
    }

    const auto not_our_api = [&] {
        write_log("LOGIN BLOCKED: status=" + status +
                  " non-envelope body preview=" + first_characters(response.body, kBodyPreviewCharacters));
        return std::unexpected(network_hint(settings) + " (server answered " + status + " but not from our API)");
    };

    if (response.status >= 400) {
        // A 401 with a readable message shows the user that message as it is; a 502 whose JSON has
        // none is treated as coming from something else.
        if (auto message = sign_in_error_message(document)) {
            write_log("LOGIN FAILED: " + status + " - " + *message);
            co_return std::unexpected(*message);
        }
        co_return not_our_api();
    }
    // Only a success status that carries a session signs in: a redirect or an informational answer
    // is not the service's verdict, and an answer without a session token would store a session that
    // every later request is refused with.
    if (response.status < 200 || response.status >= 300)
        co_return not_our_api();

    Session session = session_from_reply(read_sign_in_reply(document, user_id), password);
    if (session.session_token.empty()) {
        write_log("LOGIN FAILED: " + status + " - no session token in the answer");
        co_return std::unexpected(
            std::string("The Quendal sign-in server answered without a session. Please try again."));
    }

    co_await run_success_path(app, std::move(session), SignInKind::Password);
    co_return JsonAnswer{document};
}

// The status plays no part here: an error answer that is JSON is passed on like any other, and
// only a failed request or a body that does not parse becomes an error.
QCoro::Task<std::expected<JsonAnswer, std::string>> quendal_check_auth(AppHandle app, std::string email)
{
    auto client = build_http_client(build_settings_of(app));
    const HttpResult result = co_await client->send(auth_check_request(build_settings_of(app).service_base_url, email));
    if (!result)
        co_return std::unexpected("Could not check auth method: " + result.error().message);
    const nlohmann::json document = parse_outside_json(result->body);
    if (document.is_discarded())
        co_return std::unexpected(std::string("Invalid response: the answer is not JSON"));
    co_return JsonAnswer{document};
}

// Makes no sign-in request of its own. Token, user id and extension must be there; the other
// values may be empty and still go through. The same JSON object makes the session and is returned
// to the caller.
QCoro::Task<std::expected<JsonAnswer, std::string>> quendal_oauth_complete(AppHandle app, OAuthCompletion completion)
{
    write_log("OAUTH LOGIN: setting up session for " + completion.user_id);
    if (completion.session_token.empty() || completion.user_id.empty() || completion.extension.empty())
        co_return std::unexpected(std::string("Incomplete session data from OAuth sign-in."));

    // The answer holds the values as the page gave them.
    const nlohmann::json answer = granted_members_json(completion);
    co_await run_success_path(app, oauth_session(answer), SignInKind::OAuth);
    co_return JsonAnswer{answer};
}

QCoro::Task<> quendal_logout(AppHandle app)
{
    write_log("LOGOUT");
    // The session in memory goes first, so code that runs while the clearing below is awaited
    // already finds the user signed out.
    app.state->session.set(std::nullopt);
    app.state->polling_enabled.set(false);
    if (app.vault)
        co_await clear_session(app.state->data_dir, *app.vault);
    rebuild_tray_menu(app);
}

}  // namespace quendal
