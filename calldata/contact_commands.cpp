/*
 * Turns four page commands into signed HTTP requests and each outcome into a body or one error
 * text. A command first takes the session token, and without one it ends before any request is
 * made. It then awaits send_signed, which builds the URL, the request and the client. A transport
 * error is handled before the status is read, because only an answer has a status. Which statuses
 * and bodies count as success differs between the commands.
 */
#include "calldata/contact_commands.h"

#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/text.h"
#include "platform/outside_json.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

constexpr const char* kNotLoggedIn = "Not logged in";
constexpr const char* kSessionExpired = "Session expired, please restart the app to log in again.";
constexpr const char* kUnexpectedHistory =
    "Server returned an unexpected response (likely an upstream timeout). Please try again in a moment.";

// A 503 to a search reads "Search failed (503): " and the start of the body. The cut at 240
// characters keeps a long error page from filling the message.
std::string status_text(const char* prefix, const HttpResponse& response)
{
    return std::string(prefix) + " (" + std::to_string(response.status) + "): " + first_characters(response.body, 240);
}

// The JSON reader's message when `text` is not one JSON value.
std::optional<std::string> json_parse_error(const std::string& text)
{
    // Checked before parsing, so text nested too deeply never reaches the parser.
    if (!within_json_depth(text))
        return "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
    try {
        // Parsed only to learn whether it is valid; the caller goes on using the original text.
        const auto parsed = nlohmann::json::parse(text);
        (void)parsed;
        return std::nullopt;
    } catch (const nlohmann::json::exception& e) {
        return std::string(e.what());
    }
}

// The parameters are taken by value because the coroutine frame must own them while the request is
// suspended.
QCoro::Task<HttpResult> send_signed(AppHandle app, std::string method, ServiceEndpoint endpoint, std::string query,
                                    std::string token, std::string body = {})
{
    HttpRequest request = signed_request(std::move(method), service_url(build_settings_of(app), endpoint, query), token,
                                         endpoint.limit, std::move(body));
    // Requests without a body, such as the three GET commands, go out without this header.
    if (!request.body.empty())
        request.headers.emplace_back("Content-Type", "application/json");
    // Held in a local so that the client lives in the frame until the awaited send has finished.
    auto client = build_http_client(build_settings_of(app));
    co_return co_await client->send(std::move(request));
}

}  // namespace

QCoro::Task<ContactResult> search_contacts(AppHandle app, std::string query)
{
    write_log("SEARCH: query=" + query);
    const auto token = held_session_token(app);
    if (!token)
        co_return std::unexpected(std::string(kNotLoggedIn));
    // Encoding keeps a character such as "&" inside the value instead of starting another query
    // parameter.
    const auto result =
        co_await send_signed(app, "GET", service_endpoints::kSearch, "?q=" + percent_encode(query), *token);
    if (!result) {
        write_log("SEARCH ERROR: " + result.error().message);
        co_return std::unexpected("Search failed: " + result.error().message);
    }
    write_log("SEARCH RESPONSE: status=" + std::to_string(result->status) +
              " len=" + std::to_string(result->body.size()) + " body_preview=" + first_characters(result->body, 200));
    // Tested before the general status check, which would otherwise report it as "Search failed
    // (401)" and not tell the user to log in again.
    if (result->status == 401)
        co_return std::unexpected(std::string(kSessionExpired));
    if (result->status != 200)
        co_return std::unexpected(status_text("Search failed", *result));
    co_return result->body;
}

QCoro::Task<ContactResult> get_caller_history(AppHandle app, std::string number)
{
    write_log("HISTORY: number=" + number);
    const auto token = held_session_token(app);
    if (!token)
        co_return std::unexpected(std::string(kNotLoggedIn));
    const auto result = co_await send_signed(app, "GET", service_endpoints::kCallerHistory,
                                             "?number=" + percent_encode(number), *token);
    if (!result) {
        write_log("HISTORY ERROR: " + result.error().message);
        co_return std::unexpected("History lookup failed: " + result.error().message);
    }
    // Taken once because both the response line and the non-JSON line below log it.
    const std::string preview = first_characters(result->body, 180);
    write_log("HISTORY RESPONSE: status=" + std::to_string(result->status) +
              " len=" + std::to_string(result->body.size()) + " preview=" + preview);
    if (result->status == 401)
        co_return std::unexpected(std::string(kSessionExpired));
    if (result->status != 200)
        co_return std::unexpected(status_text("History failed", *result));
    // A 200 alone is not enough here: an HTML page or an empty body also fails the parse, and the
    // user gets a request to try again instead of text the page cannot read. The parser's own
    // message goes only to the log.
    if (const auto error = json_parse_error(result->body)) {
        write_log("HISTORY: non-JSON 200 body, " + *error + " preview=" + preview);
        co_return std::unexpected(std::string(kUnexpectedHistory));
    }
    co_return result->body;
}

// A 401 has no text of its own here and comes out as "Fields fetch failed (401): " with the start
// of the body.
QCoro::Task<ContactResult> get_integration_fields(AppHandle app)
{
    const auto token = held_session_token(app);
    if (!token)
        co_return std::unexpected(std::string(kNotLoggedIn));
    const auto result = co_await send_signed(app, "GET", service_endpoints::kIntegrationFields, "", *token);
    if (!result) {
        write_log("FIELDS ERROR: " + result.error().message);
        co_return std::unexpected("Fields fetch failed: " + result.error().message);
    }
    if (result->status != 200)
        co_return std::unexpected(status_text("Fields fetch failed", *result));
    co_return result->body;
}

QCoro::Task<ContactResult> save_contact(AppHandle app, std::string payload)
{
    // Logs the size and not the contact itself, and must come before the payload is moved into the
    // request.
    write_log("SAVE_CONTACT: payload_len=" + std::to_string(payload.size()));
    const auto token = held_session_token(app);
    if (!token)
        co_return std::unexpected(std::string(kNotLoggedIn));
    const auto result = co_await send_signed(app, "POST", service_endpoints::kContact, "", *token, std::move(payload));
    if (!result) {
        write_log("SAVE_CONTACT ERROR: " + result.error().message);
        co_return std::unexpected("Save failed: " + result.error().message);
    }
    write_log("SAVE_CONTACT RESPONSE: status=" + std::to_string(result->status) +
              " body_preview=" + first_characters(result->body, 200));
    // Any 2xx status means the contact was stored; reporting "201 Created" as a failure would make
    // the user save it a second time. An empty success body reads as an update.
    if (result->status < 200 || result->status > 299)
        co_return std::unexpected(status_text("Save failed", *result));
    // The page parses the answer as JSON, and an empty string is not valid JSON while "{}" is.
    co_return result->body.empty() ? std::string("{}") : result->body;
}

}  // namespace quendal
