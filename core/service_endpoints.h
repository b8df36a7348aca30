#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "context/build_settings.h"
#include "core/app_handle.h"

namespace quendal {

// One endpoint of the service as the call-data and maintenance code calls it: its path under the
// service base address, whether it carries the session's Bearer token, and the time limit of one
// request.
struct ServiceEndpoint {
    std::string_view path;
    bool bearer;
    std::chrono::milliseconds limit;
};

namespace service_endpoints {

using namespace std::chrono_literals;

// Relays one XSI request to the call-control host and answers with its status and body; 502 with
// "XSI_UPSTREAM_" in the body when the call-control host itself failed.
inline constexpr ServiceEndpoint kXsiProxy{"xsi/proxy", true, 15s};
// The CRM contacts of a number ("?number=").
inline constexpr ServiceEndpoint kIntegration{"integration", true, 5s};
// The AI agent's hand-off note ("?ext_tracking_id=...&remote_number=...").
inline constexpr ServiceEndpoint kHandoff{"handoff", true, 5s};
// The contact search ("?q=").
inline constexpr ServiceEndpoint kSearch{"search", true, 10s};
// The earlier calls of a number ("?number=").
inline constexpr ServiceEndpoint kCallerHistory{"caller-history", true, 15s};
inline constexpr ServiceEndpoint kIntegrationFields{"integration/fields", true, 10s};
// Saves a contact (POST, JSON body).
inline constexpr ServiceEndpoint kContact{"contact", true, 15s};
// The calls the service knows of right now; the whole fetch may take this long.
inline constexpr ServiceEndpoint kPoll{"poll", true, 8s};
// Takes a batch of local log lines (POST, JSON body).
inline constexpr ServiceEndpoint kLog{"log", true, 10s};
// Names the settings portal page to show, if any.
inline constexpr ServiceEndpoint kSettingsDoor{"settings-door", true, 6s};
// The sign-in exchange (POST {"password", "user_id"}); no session exists yet.
inline constexpr ServiceEndpoint kSignIn{"auth", false, 15s};
// Which sign-in method an address uses (POST {"email"}).
inline constexpr ServiceEndpoint kAuthCheck{"auth/check", false, 10s};

}  // namespace service_endpoints

// The settings of the build the program runs with: those of the handle's application context, or
// the process's own when the handle carries none.
const BuildSettings& build_settings_of(AppHandle app);

// The endpoint's full address: the service base address followed by its path, then `query` as given
// (empty, or starting with "?").
std::string service_url(const BuildSettings& settings, const ServiceEndpoint& endpoint, std::string_view query = {});

}  // namespace quendal
