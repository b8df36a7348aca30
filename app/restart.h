#pragma once

#include <string>

#include "app/app_handle.h"

namespace quendal {

// Logs "APP QUIT, {reason}", leaves a helper that starts the program again a few seconds later,
// stops the call stream and ends the process with code 0. Never returns.
[[noreturn]] void quit_and_restart(AppHandle app, const std::string& reason);

}  // namespace quendal
