#pragma once

#include <expected>
#include <string>

#include "core/app_handle.h"

namespace quendal {

// The start-up routine: reads the command line (`argv`), prepares the process and runs the event loop
// for the life of the process. Never returns.
[[noreturn]] void run(int argc, char** argv);

// The set-up step, run once on the main thread when the event loop is ready. An error ends the
// process.
std::expected<void, std::string> setup_app(AppHandle app);

}  // namespace quendal
