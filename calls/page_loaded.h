#pragma once

#include <chrono>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// Returns once the window's page has loaded (at once for a window that is not there), or after
// `limit`; always after the event loop has run once. All pages share one renderer: a page loaded
// after this one does not compete with it.
QCoro::Task<> page_loaded(AppHandle app, std::string label, std::chrono::milliseconds limit);
// As `page_loaded`, and then until the window has drawn the loaded page, when it is on the desktop.
QCoro::Task<> page_drawn(AppHandle app, std::string label, std::chrono::milliseconds limit);

}  // namespace quendal
