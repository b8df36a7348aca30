#pragma once

#include <vector>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "calls/stream_tracker.h"

namespace quendal {

// Closes the popups of calls that ended or have not been reported for an hour; run after every calls
// list the stream fetches, on the stream's task.
void close_sweep(AppHandle app, StreamTracker& tracker, const std::vector<nlohmann::json>& calls);

// Closes popups whose calls ended or vanished: 15 s after set-up, then a pass every 10 s.
QCoro::Task<> popup_cleanup_task(AppHandle app);

}  // namespace quendal
