#include "maintenance/relaunch_helper.h"

#include <QSaveFile>

#include "core/local_log.h"
#include "platform/system.h"

namespace quendal {

namespace {

// $1 pid to wait for, $2 executable to start, $3 looks, $4 seconds between looks, $5 seconds to
// settle. While the pid runs it looks again; after the last look it gives up. Either way it removes
// its own file; the executable is started with its path as one argument, never read as a command.
constexpr char kScript[] = R"(#!/bin/sh
pid=$1
exe=$2
looks=$3
every=$4
settle=$5
tries=0
while [ -e "/proc/$pid" ]; do
  tries=$((tries + 1))
  if [ "$tries" -ge "$looks" ]; then
    rm -f -- "$0"
    exit 0
  fi
  sleep "$every"
done
sleep "$settle"
rm -f -- "$0"
exec "$exe" </dev/null >/dev/null 2>&1
)";

}  // namespace

const std::string& relaunch_helper_script()
{
    static const std::string script = kScript;
    return script;
}

std::vector<std::string> relaunch_helper_args(const std::string& script_path, std::uint32_t pid,
                                              const std::string& executable, const RelaunchTiming& timing)
{
    return {script_path,
            std::to_string(pid),
            executable,
            std::to_string(timing.looks),
            std::to_string(timing.every.count()),
            std::to_string(timing.settle.count())};
}

bool arm_relaunch_helper(platform::System& system, std::uint32_t pid, const std::string& executable,
                         const RelaunchTiming& timing)
{
    const std::string folder = system.private_temp_dir();
    if (folder.empty()) {
        write_log("UPDATE: failed to write relaunch helper .bat: no private temporary folder");
        return false;
    }
    const std::string path = folder + "/" + kRelaunchHelperFile;
    QSaveFile file(QString::fromStdString(path));
    const std::string& script = relaunch_helper_script();
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(script.data(), static_cast<qint64>(script.size())) != static_cast<qint64>(script.size()) ||
        !file.commit()) {
        write_log("UPDATE: failed to write relaunch helper .bat: " + file.errorString().toStdString());
        return false;
    }
    if (auto started = system.start_detached("/bin/sh", relaunch_helper_args(path, pid, executable, timing));
        !started) {
        write_log("UPDATE: failed to spawn relaunch helper: " + started.error());
        return false;
    }
    write_log("UPDATE: post-update relaunch helper armed");
    return true;
}

bool arm_relaunch_helper(AppHandle app, const std::string& executable)
{
    return arm_relaunch_helper(*app.system, app.system->own_pid(), executable);
}

}  // namespace quendal
