#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "calls/stream_tracker.h"
#include "core/app_handle.h"

namespace quendal {

// Turns one "lifecycle" frame into a popup action: open, update or close the call's popup.
void handle_lifecycle_frame(AppHandle app, const nlohmann::json& frame, StreamTracker& tracker,
                            const std::string& token);

}  // namespace quendal
