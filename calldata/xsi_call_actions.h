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

// The blind-transfer address for a typed target: "tel:+1{digits}" for 7 or more digits (a target
// that already names its country code keeps it), "sip:{digits}@{domain}" for an extension, the
// domain taken from the XSI user id or, when it holds no "@", `default_sip_domain`. Not encoded.
std::string transfer_target(const std::string& typed_target, const std::string& xsi_user_id,
                            const std::string& default_sip_domain);

}  // namespace quendal
