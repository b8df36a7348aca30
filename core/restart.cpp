#include "core/restart.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <QSocketNotifier>
#include <QString>

#include "core/app_state.h"
#include "core/local_log.h"
#include "core/text.h"
#include "platform/system.h"

namespace quendal {

namespace {

// Waits up to 3 s while process $1 still runs executable $2 (or the file that $2 replaced, after an
// update), forces it if it does, waits for it to go, then replaces itself with a fresh start of $2,
// detached from any terminal output of the old process. Any other process with that executable is
// none of its business.
constexpr char kRestartScript[] =
    "pid=$1 exe=$2; "
    "ours() { l=$(readlink \"/proc/$pid/exe\" 2>/dev/null) && { [ \"$l\" = \"$exe\" ] || [ \"$l\" = \"$exe (deleted)\" "
    "]; }; }; "
    "i=0; while ours && [ \"$i\" -lt 30 ]; do sleep 0.1; i=$((i + 1)); done; "
    "if ours; then kill -KILL \"$pid\" 2>/dev/null; "
    "i=0; while ours && [ \"$i\" -lt 20 ]; do sleep 0.1; i=$((i + 1)); done; fi; "
    "exec \"$exe\" </dev/null >/dev/null 2>&1";

int g_restart_signal_pipe[2] = {-1, -1};

void on_restart_signal(int)
{
    const char byte = 1;
    (void)!::write(g_restart_signal_pipe[1], &byte, 1);
}

}  // namespace

void end_process(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

RestartHelper restart_helper(std::uint32_t pid, const std::string& executable)
{
    return {.program = "/bin/sh", .args = {"-c", kRestartScript, "quendal-restart", std::to_string(pid), executable}};
}

void quit_and_restart(AppHandle app, const std::string& reason)
{
    write_log("APP QUIT, " + reason);
    const auto executable = app.system->executable_path();
    if (executable && is_valid_utf8(*executable)) {
        const RestartHelper helper = restart_helper(app.system->own_pid(), *executable);
        (void)app.system->start_detached(helper.program, helper.args);
    }
    app.state->polling_enabled.set(false);
    end_process(0);
}

void watch_restart_signal(AppHandle app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_restart_signal_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_restart_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [app] { quit_and_restart(app, "restart requested by signal (test build)"); });
    struct sigaction action {};
    action.sa_handler = on_restart_signal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace quendal
