#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_handle.h"

namespace quendal {

// Flushes the C streams and ends the process with `code` without running static destructors: the
// webview's helper processes and threads are not torn down one by one, and nothing needs saving
// (every file is written when it changes).
[[noreturn]] void end_process(int code);

// Logs "APP QUIT, {reason}", leaves a helper that starts the program again a few seconds later,
// stops the call stream and ends the process with code 0. Never returns.
[[noreturn]] void quit_and_restart(AppHandle app, const std::string& reason);

// The helper's program and arguments: a fixed shell script that waits for process `pid` to end
// (after a few seconds it stops that process, if it still runs `executable`), then starts
// `executable` anew. The pid and the path are arguments of the script, never part of its text.
struct RestartHelper {
    std::string program;
    std::vector<std::string> args;
};
RestartHelper restart_helper(std::uint32_t pid, const std::string& executable);

// In a test build, SIGUSR1 asks for `quit_and_restart`, so that end-to-end tests can restart the
// real program without a page.
void watch_restart_signal(AppHandle app);

}  // namespace quendal
