#pragma once

#include <chrono>
#include <expected>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// The event that hands a call's record to the ready page of the standby that takes the call: its
// payload is the call id (`call_id`) and the record's JSON text (`data`).
inline constexpr char kStandbyCallEvent[] = "standby-call";

// How long the standby's page has to answer the record before the window is loaded with the call's
// address instead.
inline constexpr std::chrono::milliseconds kStandbyAnswerLimit{500};

// Hands the call's record to the page of the standby `label`, which draws it without loading a new
// document; true when the record went out. False, logged, when the page does not listen for it (its
// script has not started, or the bridge is down) or it could not be sent: the caller loads the call's
// address instead. When the page has not answered within `kStandbyAnswerLimit`, the window is loaded
// with the call's address, logged. `logged_id` is the call id as its log lines show it.
bool deliver_to_standby(AppHandle app, const std::string& label, const std::string& call_id,
                        const std::string& logged_id, const std::string& call_data);

// The command `standby_call_taken`: the standby's page answers that it shows the call. An error text
// when no record of that call is waiting for its page's answer (it came too late, or never went out).
std::expected<void, std::string> standby_call_taken(AppHandle app, const std::string& call_id);

// Returns once the page of `label` has answered the record it was handed, or its window was loaded
// with the call's address instead (at once when it was handed none).
QCoro::Task<> standby_answered(AppHandle app, std::string label);

}  // namespace quendal
