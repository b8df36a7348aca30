#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// The XSI address that asks the platform to place a call from the user's own phone to `address`
// ("tel:+442079460958", "1088", "sip:alice@example.com"): "{root}/calls/new?address=…".
std::string xsi_new_call_url(const std::string& user_root, const std::string& address);

// Asks the telephony platform to ring the user's own phone and, once it is picked up, dial
// `address` (routed like every XSI request: through the service's proxy or directly). Nothing on
// success; else one text for the user, with the platform's own reason when its answer names one.
QCoro::Task<std::expected<void, std::string>> xsi_new_call(AppHandle app, std::string address);

}  // namespace quendal
