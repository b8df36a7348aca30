#pragma once

#include <QCoroTask>

#include "app/app_handle.h"

namespace quendal {

// Closes popups whose calls ended or vanished: 15 s after set-up, then a pass every 10 s.
QCoro::Task<> popup_cleanup_task(AppHandle app);

}  // namespace quendal
