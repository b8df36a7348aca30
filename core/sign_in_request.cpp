/*
 * Builds the two sign-in requests and interprets the service's answer, without sending anything
 * itself. An answer runs through `read_sign_in_reply`, which fills a session record with values or
 * fallbacks, and then through `session_from_reply`, which adds what only the sign-in knows. A
 * refusal goes through `sign_in_error_message` instead.
 */
#include "core/sign_in_request.h"

#include <cstdint>
#include <limits>

#include "core/json_fields.h"
#include "core/service_endpoints.h"
#include "core/session_json.h"
#include "core/text.h"

namespace quendal {

HttpRequest sign_in_request(const std::string& base_url, const std::string& user_id, const std::string& password)
{
    // nlohmann::json keeps its keys sorted: "password" goes before "user_id".
    const nlohmann::json body = {{"user_id", user_id}, {"password", password}};
    return HttpRequest{.method = "POST",
                       .url = base_url + std::string(service_endpoints::kSignIn.path),
                       .headers = {{"Content-Type", "application/json"}},
                       .body = body.dump(),
                       .timeout = service_endpoints::kSignIn.limit};
}

HttpRequest auth_check_request(const std::string& base_url, const std::string& email)
{
    const nlohmann::json body = {{"email", email}};
    return HttpRequest{.method = "POST",
                       .url = base_url + std::string(service_endpoints::kAuthCheck.path),
                       .headers = {{"Content-Type", "application/json"}},
                       .body = body.dump(),
                       .timeout = service_endpoints::kAuthCheck.limit};
}

bool use_websocket_flag(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string()) {
        const std::string text = ascii_lower(value.get_ref<const std::string&>());
        // "TRUE" and "1" give true; "yes" and " true" with its blank give false.
        return text == "true" || text == "1";
    }
    // The upper limit keeps the value within the signed range: 9223372036854775807 gives true, one
    // more gives false.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n != 0 && n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    // Parsed negative integers arrive here, so -1 gives true. A number with a fraction part, even
    // 1.0, is no integer and gives false.
    if (value.is_number_integer())
        return value.get<std::int64_t>() != 0;
    return false;
}

SignInReply read_sign_in_reply(const nlohmann::json& document, const std::string& fallback_user_id)
{
    // The presence of "data" alone decides. With {"data": null} the source is null, and the
    // members beside "data" are not consulted.
    const bool enveloped = document.is_object() && document.contains("data");
    const nlohmann::json& source = enveloped ? document.at("data") : document;

    SignInReply reply;
    // Goes first, because it writes empty text for absent members; the assignments below then have
    // the last word on the members they set.
    read_granted_members(source, reply);
    // The account the user typed stands in for one the answer lacks.
    reply.user_id = string_field(source, "user_id").value_or(fallback_user_id);
    // The stream: the answer's own address (empty: the service's endpoint) and its flag, read loosely.
    reply.websocket_url = string_field(source, "websocket_url").value_or("");
    // Without the flag the record keeps the value it was created with.
    if (const nlohmann::json* flag = json_field(source, "use_websocket"))
        reply.use_websocket = use_websocket_flag(*flag);
    return reply;
}

std::optional<std::string> sign_in_error_message(const nlohmann::json& document)
{
    const nlohmann::json* error = json_field(document, "error");
    // Both steps tolerate other shapes: {"error": "denied"} has no message and gives none.
    return error ? string_field(*error, "message") : std::nullopt;
}

Session session_from_reply(const SignInReply& reply, const std::string& password)
{
    Session session = reply;
    // `user_id` already holds the typed account if the answer had none, so the XSI account gets
    // the same fallback.
    session.xsi_user_id = reply.user_id;
    session.auth_method = "password";
    session.password = password;
    return session;
}

}  // namespace quendal
