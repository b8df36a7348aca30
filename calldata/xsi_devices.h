#pragma once

#include <expected>
#include <string>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "app/app_handle.h"

namespace quendal {

// The signed-in user's device registrations from XSI, for the settings page's answer-device list:
// {"status": the HTTP status, "xml": the body as text}, whatever the status. Rejects with
// "No active session" while signed out, or with the XSI request's error text.
QCoro::Task<std::expected<nlohmann::json, std::string>> xsi_get_devices(AppHandle app);

}  // namespace quendal
