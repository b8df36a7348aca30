#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "app/app_handle.h"

namespace quendal {

// Ships the local log to the service 30 s after set-up and then every 300 s.
QCoro::Task<> log_ship_loop(AppHandle app);

// The command `send_logs_now`: ships the unshipped log lines at once.
QCoro::Task<std::expected<void, std::string>> send_logs_now(AppHandle app);

}  // namespace quendal
