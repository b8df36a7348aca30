#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"
#include "core/json_answer.h"

namespace quendal {

// The command `xsi_get_devices`: the signed-in user's device registrations from XSI, for
// the settings page's answer-device list, as {"status": the HTTP status, "xml": the body as text}
// whatever the status. Rejects with "No active session" while signed out, or with the XSI
// request's error text.
QCoro::Task<std::expected<JsonAnswer, std::string>> xsi_get_devices(AppHandle app);

}  // namespace quendal
