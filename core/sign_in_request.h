#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/http_client.h"
#include "core/session.h"

namespace quendal {

// POST "{base}auth" with {"password", "user_id"} as JSON, no "Authorization", 15 s. `base_url` is the
// service's base address ending in "/v1/quendal/".
HttpRequest sign_in_request(const std::string& base_url, const std::string& user_id, const std::string& password);

// POST "{base}auth/check" with {"email"} as JSON, no "Authorization", 10 s.
HttpRequest auth_check_request(const std::string& base_url, const std::string& email);

// What the sign-in answer says about the new session, as a session record: the members the service
// grants and the stream's flag and address. Members the answer lacks (or gives in another JSON type)
// hold their fallbacks; the XSI account, the method and the password are the sign-in's to set
// (`session_from_reply`).
using SignInReply = Session;

// Reads the members from "data" when the document is an object that has it, otherwise from the
// document itself; a source that is not an object gives every fallback. A missing "user_id" falls
// back to `fallback_user_id` (the account the user typed).
SignInReply read_sign_in_reply(const nlohmann::json& document, const std::string& fallback_user_id);

// The "use_websocket" rule: true/false, the strings "true" or "1" in any ASCII case, or a non-zero
// integer within the signed 64-bit range.
bool use_websocket_flag(const nlohmann::json& value);

// The text at "/error/message" of a refusal, if there is one.
std::optional<std::string> sign_in_error_message(const nlohmann::json& document);

// The password session built from a sign-in answer; the XSI account is the service's user id.
Session session_from_reply(const SignInReply& reply, const std::string& password);

}  // namespace quendal
