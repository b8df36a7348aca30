#pragma once

#include <chrono>
#include <cstdint>

#include <QCoroTask>

#include "calls/stream_supervisor.h"
#include "core/app_handle.h"

namespace quendal {

// How often the watchdog looks, and how long without a byte from the stream it lets pass.
inline constexpr std::chrono::seconds kWatchdogPeriod{60};
inline constexpr std::uint64_t kWatchdogSilenceSeconds = 300;

// Starts a new stream generation (and supersedes the running one): polling on, a reachability probe
// and the generation's supervisor, neither awaited. Returns at once. The supervisor opens the sign-in
// window through `show_sign_in` when the session is refused for good.
void start_stream(AppHandle app, SignInOpener show_sign_in);

// Whether a supervisor or WebSocket session of `generation` may go on: polling is enabled and no newer
// generation has started.
bool stream_is_current(AppHandle app, std::uint64_t generation);

// Every 60 s, restarts a stream that has gone quiet for more than 300 s (with `show_sign_in` as
// `start_stream` takes it). Never ends.
QCoro::Task<> stream_watchdog_task(AppHandle app, SignInOpener show_sign_in);

}  // namespace quendal
