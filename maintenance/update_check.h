#pragma once

#include <QCoroTask>

#include "app/app_handle.h"

namespace quendal {

// Checks for an update once, then again 3600 s after each check ends.
QCoro::Task<> update_check_loop(AppHandle app);

}  // namespace quendal
