#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "calls/stream_tracker.h"

namespace quendal {

// Creates the popups of listed calls that have none, forwards their integration data and derives
// their answered / held / resumed states.
void popups_from_calls(AppHandle app, const std::vector<nlohmann::json>& calls, StreamTracker& tracker);

}  // namespace quendal
