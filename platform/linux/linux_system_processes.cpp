#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/linux/linux_system.h"
#include "platform/linux/process_table.h"
#include "platform/linux/xdg_dirs.h"

namespace quendal::platform {

namespace {

// Time a process gets to end on SIGTERM before it is forced, and again after the force.
constexpr std::chrono::milliseconds kStopGrace{2000};

// A folder this user alone owns and may enter; it must not be a link someone else planted.
bool is_private_dir(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

}  // namespace

std::optional<bool> LinuxSystem::process_alive(std::uint32_t pid) const
{
    return pid_alive(pid);
}

std::optional<bool> LinuxSystem::runs_this_program(std::uint32_t pid) const
{
    const auto self = read_process_identity(own_pid());
    if (!self)
        return std::nullopt;
    return is_same_program(*self, pid);
}

std::vector<std::uint32_t> LinuxSystem::same_session_instances() const
{
    const auto self = read_process_identity(own_pid());
    if (!self)
        return {};
    return same_session_processes(*self);
}

std::expected<void, std::string> LinuxSystem::stop_process(std::uint32_t pid)
{
    const auto self = read_process_identity(own_pid());
    if (!self)
        return std::unexpected(std::string("own process identity unreadable"));
    // Checked again once the process is held, so that a pid reused since the caller listed it is
    // never signalled.
    return terminate_process(pid, kStopGrace, [&](std::uint32_t held) { return is_same_program(*self, held) == true; });
}

std::string LinuxSystem::private_temp_dir() const
{
    // The desktop's runtime folder is private to the user already; without one, a folder in the
    // user's own data folder. Never a name in the shared temporary folder: another user could create
    // it first and so switch off the single-instance channel and the relaunch helper.
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && is_private_dir(runtime)) {
        dir = std::string(runtime) + "/quendal";
    } else {
        const std::string data = app_data_folder();
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(data).parent_path(), ignored);
        ::mkdir(data.c_str(), 0700);
        dir = data + "/runtime";
    }
    ::mkdir(dir.c_str(), 0700);
    return is_private_dir(dir) ? dir : std::string();
}

}  // namespace quendal::platform
