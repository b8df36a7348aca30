#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quendal {

// The signed-in session. The first eleven members are what "session.json" holds, in this order;
// the password lives only in memory and in the credential vault.
struct Session {
    std::string session_token;
    std::string user_id;
    std::string extension;
    std::string group_id;
    nlohmann::json company_id;  // any JSON value, kept and written back unchanged
    std::string xsi_base_url;
    std::string expires_at;
    std::string xsi_user_id;
    bool use_websocket = false;
    std::string websocket_url;
    std::string auth_method = "password";

    std::string password;

    bool operator==(const Session&) const = default;
};

}  // namespace quendal
