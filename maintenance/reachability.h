#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// The command `probe_reachability`: the probe summary text.
QCoro::Task<std::expected<std::string, std::string>> probe_reachability(AppHandle app);

}  // namespace quendal
