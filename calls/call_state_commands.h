#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"

namespace quendal {

// The most dismissed calls remembered; older ones may pop again.
inline constexpr std::size_t kMaxDismissedCalls = 20;

// The user dismissed the call's popup: the call stops popping again (it joins `dismissed_calls`,
// oldest dropped past 20). Answers null.
nlohmann::json dismiss_call(AppHandle app, const std::string& call_id);

// The last state sent to the call's popup, as a JSON string, or null when none was sent.
nlohmann::json get_call_state(AppHandle app, const std::string& call_id);

}  // namespace quendal
