#include "calls/stream_control.h"

#include <QCoreApplication>

#include "calls/stream_supervisor.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/reachability_probe.h"
#include "core/tasks.h"
#include "platform/clock.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

// The watchdog gives the superseded supervisor up to 70 looks, half a second apart, to end.
constexpr int kDrainChecks = 70;
constexpr auto kDrainPause = 500ms;

}  // namespace

void start_stream(AppHandle app, SignInOpener show_sign_in)
{
    const std::uint64_t generation = app.state->stream_generation.fetch_add(1) + 1;
    app.state->polling_enabled.set(true);
    app.state->login_window_shown.store(false);
    write_log("STREAM: started (gen=" + std::to_string(generation) + ")");
    // Both tasks start from the event loop, after the caller has returned: two generations started
    // in a row leave the first supervisor nothing to do but notice at its first check that it is
    // superseded.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [app, generation, show_sign_in = std::move(show_sign_in)] {
            spawn_task("startup_probe_task", startup_probe_task(app));
            spawn_task("stream_supervisor",
                       stream_supervisor(app, generation, default_stream_supervisor_seams(app, show_sign_in)));
        },
        Qt::QueuedConnection);
}

bool stream_is_current(AppHandle app, std::uint64_t generation)
{
    if (!app.state->polling_enabled.get())
        return false;
    return app.state->stream_generation.load() == generation;
}

QCoro::Task<> stream_watchdog_task(AppHandle app, SignInOpener show_sign_in)
{
    for (;;) {
        co_await app.clock->sleep(kWatchdogPeriod);

        const bool polling = app.state->polling_enabled.get();
        const std::uint64_t last_bytes = app.state->last_stream_bytes_at.get();
        if (last_bytes == 0 || !polling)
            continue;
        const std::uint64_t elapsed = platform::age_seconds(app.clock->unix_seconds(), last_bytes);
        if (elapsed <= kWatchdogSilenceSeconds)
            continue;

        write_log("WATCHDOG: no stream bytes in " + std::to_string(elapsed) + "s, force-restarting stream task");
        // From here the running supervisor and its session are no longer current.
        app.state->stream_generation.fetch_add(1);
        app.state->last_stream_bytes_at.set(0);

        for (int check = 0; check < kDrainChecks; ++check) {
            if (app.state->active_stream_tasks.load() == 0)
                break;
            co_await app.clock->sleep(kDrainPause);
        }
        const bool exited = app.state->active_stream_tasks.load() == 0;
        write_log(std::string("WATCHDOG: old dispatcher ") +
                  (exited ? "exited" : "still draining (superseded; it can no longer reconnect)") +
                  ", starting replacement");
        start_stream(app, show_sign_in);
    }
}

}  // namespace quendal
