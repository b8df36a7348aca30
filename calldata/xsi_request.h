#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "context/build_settings.h"

namespace quendal {

// One request to the telephony platform's XSI interface.
struct XsiRequest {
    std::string session_token;        // the Bearer token of the proxy route
    std::string method;               // "GET", "PUT", "POST" or "DELETE"
    std::string xsi_user;             // the XSI user id as stored, not percent-encoded
    std::string password;             // empty after an OAuth sign-in
    std::string url;                  // the full XSI address, its variable parts already percent-encoded
    std::optional<std::string> body;  // XML; absent and empty both mean none
};

// The XSI server's answer, relayed by the service's proxy or received directly.
struct XsiResponse {
    std::uint16_t status = 0;
    std::string body;  // decoded by the answer's character set; empty when it could not be read
};

using XsiResult = std::expected<XsiResponse, std::string>;

// Sends one XSI request: through the service's proxy for addresses on the known call-control host
// (falling back to a direct request when that fails and a password is held), directly with the
// user's Basic credentials otherwise. Any HTTP status is an answer; the error texts are written for
// the user. Takes up to 25 s. The service base address and the known call-control host come from
// `settings`.
QCoro::Task<XsiResult> xsi_request(XsiRequest request, BuildSettings settings);

// The path and query of `url` (as written) when it is an http or https address whose authority is
// exactly the known call-control host: the host compared without regard to case, the port (the
// scheme's default when none is written) compared exactly, no user information. Nothing otherwise.
std::optional<std::string> xsi_proxy_path(std::string_view url, std::string_view known_xsi_host);

// "Basic " and the Base64 encoding of "{user}:{password}".
std::string xsi_basic_credential(std::string_view user, std::string_view password);

// The proxy endpoint's request body: compact JSON with its keys in ascending order, "body" only for
// a non-empty body.
std::string xsi_proxy_body(const XsiRequest& request, std::string_view path);

// An answer's bytes as UTF-8 text, decoded by the character set that `content_type` names (UTF-8
// when it names none or one unknown here); undecodable sequences become U+FFFD.
std::string decode_answer_body(const std::string& bytes, std::string_view content_type);

}  // namespace quendal
