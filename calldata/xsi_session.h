#pragma once

#include <optional>
#include <string>

#include "calldata/xsi_request.h"
#include "core/app_handle.h"

namespace quendal {

// What one XSI request copies from the session while holding its lock.
struct XsiSession {
    std::string session_token;
    std::string xsi_base_url;
    std::string xsi_user_id;
    std::string password;
};

// The signed-in session's XSI part, or nothing when nobody is signed in.
std::optional<XsiSession> copy_xsi_session(AppHandle app);

// "{base}/v2.0/user/{user}", the user percent-encoded.
std::string xsi_user_root(const XsiSession& session);

// A request of the session's user, without a body.
XsiRequest make_xsi_request(const XsiSession& session, std::string method, std::string url);

}  // namespace quendal
