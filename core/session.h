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

// The one mapping of the record to JSON names. Visits the members a sign-in grants (the first seven,
// from the token to its expiry), each with its JSON name, in the record's order.
template <typename Record, typename Visit>
void visit_granted_members(Record& session, Visit&& visit)
{
    visit("session_token", session.session_token);
    visit("user_id", session.user_id);
    visit("extension", session.extension);
    visit("group_id", session.group_id);
    visit("company_id", session.company_id);
    visit("xsi_base_url", session.xsi_base_url);
    visit("expires_at", session.expires_at);
}

// Visits the eleven members "session.json" holds, each with its JSON name, in the file's order.
template <typename Record, typename Visit>
void visit_session_members(Record& session, Visit&& visit)
{
    visit_granted_members(session, visit);
    visit("xsi_user_id", session.xsi_user_id);
    visit("use_websocket", session.use_websocket);
    visit("websocket_url", session.websocket_url);
    visit("auth_method", session.auth_method);
}

}  // namespace quendal
