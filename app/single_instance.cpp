/*
 * Keeps one instance per user at work, by several means that back each other up. At start a launch
 * meets the heartbeat file and then the instance channel, and may end at either in favour of the
 * running instance. The one that stays refreshes its heartbeat from a thread of its own and stops
 * other processes of its session from a repeating coroutine. When a later launch hands over,
 * `on_second_instance` brings up what suits the signed-in state.
 */
#include "app/single_instance.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include "app/auxiliary_windows.h"
#include "app/instance_heartbeat.h"
#include "app/login_window.h"
#include "app/tray.h"
#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/local_log.h"
#include "core/restart.h"
#include "platform/clock.h"
#include "platform/qt/instance_channel.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace quendal {

namespace {

constexpr std::chrono::seconds kHeartbeatInterval{10};
constexpr std::chrono::seconds kFirstSweepAfter{300};
constexpr std::chrono::seconds kSweepInterval{600};
// How long a later launch waits for the running instance to take over.
constexpr std::chrono::seconds kHandOverLimit{5};

// Runs `work` on Qt's thread pool; the awaiting coroutine resumes on its own thread when it is done.
QCoro::Task<> run_blocking(std::function<void()> work)
{
    // Shared between this coroutine and the pool task, so the promise lives until the last of them
    // lets go.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // A failed run is skipped; the loop keeps its schedule.
        }
        // Reached after a throw as well; it completes the future, which is what lets the awaiting
        // coroutine go on.
        promise->finish();
    });
    co_await future;
}

}  // namespace

void heartbeat_check(const std::string& data_dir, platform::System& system, const platform::Clock& clock)
{
    // A duplicate ends here whether or not the running instance answers; `kHandOverLimit` is the
    // limit given for that exchange.
    if (check_instance_heartbeat(data_file(data_dir, kHeartbeatFile), system, clock) == HeartbeatVerdict::Duplicate) {
        // The user asked for the program: the running instance answers as to a launch that reached it.
        (void)platform::tell_running_instance(system.private_temp_dir(), instance_channel_name(), kHandOverLimit);
        end_process(0);
    }
}

void heartbeat_loop(const std::string& path, std::uint32_t pid, const platform::Clock& clock,
                    const std::function<bool(std::chrono::seconds)>& sleep)
{
    // Sleeping comes first, so the first rewrite follows one interval after the thread starts.
    while (sleep(kHeartbeatInterval))
        write_heartbeat(path, clock.unix_seconds(), pid);
}

void spawn_heartbeat_thread(AppHandle app)
{
    const std::string path = data_file(app.state->data_dir, kHeartbeatFile);
    const std::uint32_t pid = app.system->own_pid();
    // The detached thread is never joined, so it gets copies of the path and the pid, and a clock
    // that must live as long as the process.
    const platform::Clock* clock = app.clock;
    try {
        std::thread([path, pid, clock] {
            heartbeat_loop(path, pid, *clock, [](std::chrono::seconds interval) {
                std::this_thread::sleep_for(interval);
                return true;
            });
        }).detach();
    } catch (const std::system_error& e) {
        // Without the thread the heartbeat would go stale and no longer speak for this instance,
        // so the start is given up.
        std::fprintf(stderr, "failed to spawn heartbeat thread: %s\n", e.what());
        end_process(1);
    }
}

void kill_other_instances(AppHandle app)
{
    const std::uint32_t own = app.system->own_pid();
    const std::vector<std::uint32_t> instances = app.system->same_session_instances();
    std::size_t killed = 0;
    // With own PID 200 among 100, 200 and 300, and 300 failing to stop, the closing line says
    // killed_count=1 total_seen=3.
    for (const std::uint32_t pid : instances) {
        if (pid == own)
            continue;
        if (auto stopped = app.system->stop_process(pid)) {
            ++killed;
            write_log("INSTANCE KILL: killed PID " + std::to_string(pid));
        } else {
            write_log("INSTANCE KILL: could not kill PID " + std::to_string(pid) + ": " + stopped.error());
        }
    }
    write_log("INSTANCE KILL: completed (killed_count=" + std::to_string(killed) +
              " total_seen=" + std::to_string(instances.size()) + ")");
}

QCoro::Task<> instance_sweep_loop(AppHandle app)
{
    co_await app.clock->sleep(kFirstSweepAfter);
    while (true) {
        // Stopping a process waits for it to end; the event loop keeps turning meanwhile.
        co_await run_blocking([app] { kill_other_instances(app); });
        // The pause counts from the end of a sweep, not its start: one that takes 4 s puts the
        // next 604 s after its own beginning.
        co_await app.clock->sleep(kSweepInterval);
    }
}

void on_second_instance(AppHandle app, const std::vector<std::string>&, const std::string&)
{
    const bool signed_in = app.state->session.with([](const auto& session) { return session.has_value(); });
    platform::Shell& shell = *app.shell;
    if (!signed_in) {
        show_login_window(app);
        return;
    }
    // Without a tray host the launch is the user's only way to the tray menu.
    if (show_tray_menu_without_tray(app))
        return;
    if (shell.has_window("search")) {
        (void)shell.show("search");
        (void)shell.unminimize("search");
        (void)shell.focus("search");
    }
}

std::string instance_channel_name()
{
    // The user id gives each user a channel name of their own: uid 1000 gets "quendal-1000".
    return "quendal-" + std::to_string(::getuid());
}

void enter_single_instance(platform::InstanceChannel& channel)
{
    switch (channel.claim_or_hand_over(kHandOverLimit)) {
        case platform::InstanceChannel::Role::HandedOver:
            write_log("INSTANCE CHECK: handed over to the running instance, exiting");
            // There is no `break` because `end_process` does not return; if it did, control would
            // run on into the unanswered case.
            end_process(0);
        case platform::InstanceChannel::Role::Unanswered:
            write_log("INSTANCE CHECK: running instance did not answer the hand-over, continuing");
            break;
        case platform::InstanceChannel::Role::Unavailable:
            write_log("INSTANCE CHECK: single-instance socket unavailable, continuing");
            break;
        case platform::InstanceChannel::Role::Primary:
            break;
    }
}

}  // namespace quendal
