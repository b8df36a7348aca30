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
inline constexpr ServiceEndpoint kSearch{"search", true, 10s};
inline constexpr ServiceEndpoint kCallerHistory{"caller-history", true, 15s};
inline constexpr ServiceEndpoint kIntegrationFields{"integration/fields", true, 10s};
inline constexpr ServiceEndpoint kContact{"contact", true, 15s};
// The health report; sent without the Bearer token.
inline constexpr ServiceEndpoint kDiagnostics{"diagnostics", false, 15s};
// The HEAD probe; the only request sent without the client header and the user agent.
inline constexpr ServiceEndpoint kHealth{"health", false, 5s};

}  // namespace service_endpoints

// The settings of the build the program runs with: those of the handle's application context, or
// the process's own when the handle carries none.
const BuildSettings& build_settings_of(AppHandle app);

// The endpoint's full address: the service base address followed by its path.
std::string service_url(const BuildSettings& settings, const ServiceEndpoint& endpoint);

}  // namespace quendal
