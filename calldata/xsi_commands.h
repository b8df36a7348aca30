#pragma once

#include <expected>
#include <optional>
#include <string>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "app/json_answer.h"

namespace quendal {

// The arguments of `xsi_call_action`.
struct XsiActionRequest {
    std::string action;
    std::string remote_number;
    std::optional<std::string> transfer_from;
    std::optional<std::string> answer_device;
    std::optional<std::string> ext_tracking_id;
    std::optional<std::string> xsi_call_id;
};

// The command `xsi_call_action`: answer, decline, end, hold, resume or transfer a call through XSI.
QCoro::Task<std::expected<void, std::string>> xsi_call_action(AppHandle app, XsiActionRequest request);

// The command `xsi_get_devices`: the user's device registrations as {status, xml}.
QCoro::Task<std::expected<JsonAnswer, std::string>> xsi_get_devices(AppHandle app);

}  // namespace quendal
