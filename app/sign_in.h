#pragma once

#include <expected>
#include <string>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "context/build_settings.h"
#include "core/app_handle.h"
#include "core/json_answer.h"
#include "core/session.h"

namespace quendal {

// The session values the sign-in page received from the service after an OAuth sign-in, under the
// names of the session record's granted members.
struct OAuthCompletion {
    std::string session_token;
    std::string user_id;
    std::string extension;
    std::string group_id;
    std::string xsi_base_url;
    std::string expires_at;
    nlohmann::json company_id;
};

// "Couldn't reach the Quendal sign-in server. ... allow outbound HTTPS to a, b, c and d.": the domains
// that must be reachable (the service, the telephony platform, the web-font service's two).
std::string network_hint(const BuildSettings& settings);

// The command `quendal_login`: signs in with an account text and a password.
QCoro::Task<std::expected<JsonAnswer, std::string>> quendal_login(AppHandle app, std::string user_id,
                                                                  std::string password);

// The command `quendal_check_auth`: which sign-in method the account uses.
QCoro::Task<std::expected<JsonAnswer, std::string>> quendal_check_auth(AppHandle app, std::string email);

// The command `quendal_oauth_complete`: builds and stores the session of a finished OAuth sign-in.
QCoro::Task<std::expected<JsonAnswer, std::string>> quendal_oauth_complete(AppHandle app, OAuthCompletion completion);

// The command `quendal_logout`: signs the user out. It ends once the vault entry and the session file
// are gone, so that a sign-in that follows cannot lose its new entry to this one's deletion.
QCoro::Task<> quendal_logout(AppHandle app);

// What follows a successful sign-in: stores the session (the password in the vault for a password
// sign-in), holds it, lets log shipping resume, starts the call stream, readies the warm-up window and
// a standby popup, turns autostart on and rebuilds the tray menu. No step's failure stops the rest.
QCoro::Task<> complete_sign_in(AppHandle app, Session session);

}  // namespace quendal
