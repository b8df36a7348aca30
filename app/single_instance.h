#pragma once

#include <string>
#include <vector>

#include <QCoroTask>

#include "app/app_handle.h"

namespace quendal {
namespace platform {
class Clock;
class System;
}  // namespace platform

// The start-up check of "instance_heartbeat.json": ends the process with code 0 while another live
// instance holds a fresh heartbeat, else claims the file for this process.
void heartbeat_check(platform::System& system, const platform::Clock& clock);

// Rewrites the heartbeat every 10 s on a detached thread of its own.
void spawn_heartbeat_thread(AppHandle app);

// Stops the other processes of this program in the same login session; blocks until done.
void kill_other_instances(AppHandle app);

// Repeats `kill_other_instances` 300 s after set-up and then 600 s after each sweep.
QCoro::Task<> instance_sweep_loop(AppHandle app);

// Called in the running instance when a later launch hands over to it.
void on_second_instance(AppHandle app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace quendal
