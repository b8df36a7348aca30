#include "core/sign_in_request.h"

#include <cstdint>
#include <limits>

#include "core/service_endpoints.h"

namespace quendal {

namespace {

std::string text_member(const nlohmann::json& source, const char* name, const std::string& fallback)
{
    if (!source.is_object())
        return fallback;
    auto it = source.find(name);
    if (it == source.end() || !it->is_string())
        return fallback;
    return it->get<std::string>();
}

}  // namespace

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
        std::string text = value.get<std::string>();
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text == "true" || text == "1";
    }
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n != 0 && n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>() != 0;
    return false;
}

SignInReply read_sign_in_reply(const nlohmann::json& document, const std::string& fallback_user_id)
{
    const bool enveloped = document.is_object() && document.contains("data");
    const nlohmann::json& source = enveloped ? document.at("data") : document;

    SignInReply reply;
    reply.session_token = text_member(source, "session_token", "");
    reply.user_id = text_member(source, "user_id", fallback_user_id);
    reply.extension = text_member(source, "extension", "");
    reply.group_id = text_member(source, "group_id", "");
    reply.xsi_base_url = text_member(source, "xsi_base_url", "");
    reply.expires_at = text_member(source, "expires_at", "");
    reply.websocket_url = text_member(source, "websocket_url", "");
    if (source.is_object()) {
        if (auto it = source.find("company_id"); it != source.end())
            reply.company_id = *it;
        if (auto it = source.find("use_websocket"); it != source.end())
            reply.use_websocket = use_websocket_flag(*it);
    }
    return reply;
}

std::optional<std::string> sign_in_error_message(const nlohmann::json& document)
{
    if (!document.is_object())
        return std::nullopt;
    auto error = document.find("error");
    if (error == document.end() || !error->is_object())
        return std::nullopt;
    auto message = error->find("message");
    if (message == error->end() || !message->is_string())
        return std::nullopt;
    return message->get<std::string>();
}

Session session_from_reply(const SignInReply& reply, const std::string& password)
{
    Session session;
    session.session_token = reply.session_token;
    session.user_id = reply.user_id;
    session.extension = reply.extension;
    session.group_id = reply.group_id;
    session.company_id = reply.company_id;
    session.xsi_base_url = reply.xsi_base_url;
    session.expires_at = reply.expires_at;
    session.xsi_user_id = reply.user_id;
    session.use_websocket = reply.use_websocket;
    session.websocket_url = reply.websocket_url;
    session.auth_method = "password";
    session.password = password;
    return session;
}

}  // namespace quendal
