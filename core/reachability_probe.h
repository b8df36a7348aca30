#pragma once

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// Runs the reachability probe once when a stream generation starts; its summary is dropped.
QCoro::Task<> startup_probe_task(AppHandle app);

// The same probe, run when the stream has failed three times in a row.
QCoro::Task<> error_probe_task(AppHandle app);

}  // namespace quendal
