#pragma once

#include <expected>
#include <optional>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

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

// The command `xsi_call_action`: the popup's call-control buttons on the telephony
// platform. "answer", "resume" and "hold" (Talk and Hold), "end" and "hangup" (release), "decline"
// and "reject" (decline), "transfer" (blind transfer to the typed `remote_number`). Each invocation
// reads the user's active calls afresh, picks the popup's call in it and sends the one action
// request. Nothing on success, else one text written for the user.
QCoro::Task<std::expected<void, std::string>> xsi_call_action(AppHandle app, XsiActionRequest request);

}  // namespace quendal
