#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "calls/calls_list_entry.h"
#include "calls/stream_tracker.h"
#include "core/app_handle.h"

namespace quendal {

// Creates the popups of listed calls that have none, forwards their integration data and derives
// their answered / held / resumed states.
void popups_from_calls(AppHandle app, const CallsList& calls, StreamTracker& tracker);

}  // namespace quendal
