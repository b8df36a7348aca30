#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/app_handle.h"

namespace quendal {

// The most dismissed calls remembered; older ones may pop again.
inline constexpr std::size_t kMaxDismissedCalls = 20;

// IPC "dismiss_call": the user dismissed the call's popup, so the call stops popping again (it
// joins the registry's dismissed calls, the oldest dropped past 20).
void dismiss_call(AppHandle app, const std::string& call_id);

// IPC "get_call_state": the last state sent to the call's popup, or none when none was sent.
std::optional<std::string> get_call_state(AppHandle app, const std::string& call_id);

}  // namespace quendal
