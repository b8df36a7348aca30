#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {
namespace platform {
class Clock;
class InstanceChannel;
class System;
}  // namespace platform

// The start-up check of "instance_heartbeat.json": ends the process with code 0 while another live
// instance holds a fresh heartbeat, else claims the file for this process.
void heartbeat_check(const std::string& data_dir, platform::System& system, const platform::Clock& clock);

// Rewrites the heartbeat every 10 s on a detached thread of its own.
void spawn_heartbeat_thread(AppHandle app);

// The heartbeat thread's body: forever `sleep` 10 s, then rewrite the file at `path` with the time
// of `clock`. Returns only when `sleep` answers false (tests).
void heartbeat_loop(const std::string& path, std::uint32_t pid, const platform::Clock& clock,
                    const std::function<bool(std::chrono::seconds)>& sleep);

// Stops the other processes of this program in the same login session; blocks until done.
void kill_other_instances(AppHandle app);

// Repeats `kill_other_instances` 300 s after set-up and then 600 s after each sweep.
QCoro::Task<> instance_sweep_loop(AppHandle app);

// Called in the running instance when a later launch hands over to it.
void on_second_instance(AppHandle app, const std::vector<std::string>& args, const std::string& cwd);

// The name of this user's single-instance socket: "quendal-{uid}".
std::string instance_channel_name();

// Meets the other instances of this user: hands over to the running one and ends the process with
// code 0, or becomes the one that later launches hand over to. When the running one does not answer
// (it hangs), this process carries on and the set-up step stops the other.
void enter_single_instance(platform::InstanceChannel& channel);

}  // namespace quendal
