#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "app/app_handle.h"
#include "app/json_answer.h"

namespace quendal {

// The body of the command `xsi_get_devices`: the signed-in user's device registrations from XSI, for
// the settings page's answer-device list, as {"status": the HTTP status, "xml": the body as text}
// whatever the status. Rejects with "No active session" while signed out, or with the XSI
// request's error text.
QCoro::Task<std::expected<JsonAnswer, std::string>> query_xsi_devices(AppHandle app);

}  // namespace quendal
