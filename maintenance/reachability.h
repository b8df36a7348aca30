#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// The command `probe_reachability`: runs the reachability probe and answers its summary text (or
// "setup_error"); it has no error answer.
QCoro::Task<std::expected<std::string, std::string>> probe_reachability(AppHandle app);

}  // namespace quendal
