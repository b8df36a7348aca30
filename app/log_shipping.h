#pragma once

#include <QCoroTask>

#include "app/app_handle.h"

namespace quendal {

// Ships the local log to the service 30 s after set-up and then every 300 s.
QCoro::Task<> log_ship_loop(AppHandle app);

}  // namespace quendal
