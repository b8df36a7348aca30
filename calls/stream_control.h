#pragma once

#include <QCoroTask>

#include "app/app_handle.h"

namespace quendal {

// Starts a new stream generation (and supersedes the running one).
void start_stream(AppHandle app);

// Every 60 s, restarts a stream that has gone quiet.
QCoro::Task<> stream_watchdog_task(AppHandle app);

}  // namespace quendal
