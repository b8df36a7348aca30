#pragma once

namespace quendal {

struct AppState;
struct ApplicationContext;
class CallNotifications;
// The calls' records: defined, read and written by the calls layer alone (calls/call_records.h).
class CallRegistry;
namespace platform {
class Clock;
class Shell;
class System;
class Vault;
}  // namespace platform

// What every command, window or tray handler, task and thread reaches the program through. Cheap to
// copy: a task keeps its own copy. Everything it points to lives until the process ends.
struct AppHandle {
    AppState* state = nullptr;
    CallRegistry* calls = nullptr;
    platform::Shell* shell = nullptr;
    platform::System* system = nullptr;
    platform::Vault* vault = nullptr;
    platform::Clock* clock = nullptr;
    const ApplicationContext* context = nullptr;
    // The desktop notifications of calls; none in tests that do not ask for them, and then calls ring
    // with their popup alone.
    CallNotifications* notifications = nullptr;
};

}  // namespace quendal
