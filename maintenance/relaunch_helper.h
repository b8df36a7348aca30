#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/app_handle.h"

namespace quendal {

namespace platform {
class System;
}

// The helper's file, in the user's private temporary folder; rewritten on every arming.
inline constexpr const char* kRelaunchHelperFile = "quendal_post_update_relaunch.bat";

// How long the helper waits: it looks `looks` times, `every` apart, for the program to end, and
// gives up after the last look; once the program is gone it waits `settle` before starting the new
// version.
struct RelaunchTiming {
    int looks = 60;
    std::chrono::seconds every{3};
    std::chrono::seconds settle{5};
};

// The helper's fixed script text. It takes the pid to wait for, the executable to start and the
// timing as arguments, so nothing from outside becomes part of a command.
const std::string& relaunch_helper_script();

// The argument vector that runs the helper file `script_path` for `pid` and `executable`.
std::vector<std::string> relaunch_helper_args(const std::string& script_path, std::uint32_t pid,
                                              const std::string& executable, const RelaunchTiming& timing);

// Writes the helper into the private temporary folder and starts it, detached, to wait for process
// `pid` to end and then start `executable`. Answers whether the helper was started; each failure is
// logged.
bool arm_relaunch_helper(platform::System& system, std::uint32_t pid, const std::string& executable,
                         const RelaunchTiming& timing = {});

// The same for this process.
bool arm_relaunch_helper(AppHandle app, const std::string& executable);

}  // namespace quendal
