/*
 * Finds, compares and ends processes through /proc, signals and pidfds. An identity gathers a
 * process's executable, owner and session; listing /proc and reading an identity for each entry
 * yields the candidates that are then compared with the caller's own. Processes can vanish between
 * any two steps, so most reads return an optional, and some checks distinguish "no" from "cannot
 * tell". Termination opens a pidfd first and uses it for both signalling and waiting.
 */
#include "platform/linux/process_table.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quendal::platform {

namespace {

// The kernel's unsigned form of -1, reported in sessionid when no login session was assigned.
constexpr std::uint32_t kUnsetLoginSession = 4294967295u;
constexpr std::string_view kDeletedSuffix = " (deleted)";

bool is_pid_value(std::uint32_t pid)
{
    // Keeps the later casts to pid_t positive. To kill(), zero or a negative number would address
    // process groups rather than one process.
    return pid != 0 && pid <= static_cast<std::uint32_t>(INT_MAX);
}

std::string proc_path(std::uint32_t pid, const char* entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::optional<std::string> read_text(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::optional<std::uint32_t> parse_u32(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    std::uint32_t value = 0;
    // Parsing stops at the first non-digit, so "\t1000\t1000" gives 1000. No digits, or a number
    // beyond 32 bits, gives nothing.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// The real user id: the first value of the "Uid:" line of /proc/<pid>/status.
std::optional<std::uint32_t> read_real_uid(std::uint32_t pid)
{
    std::ifstream in(proc_path(pid, "status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("Uid:"))
            return parse_u32(std::string_view(line).substr(4));
    }
    return std::nullopt;
}

// The state letter of /proc/<pid>/stat, which follows the parenthesised command name.
std::optional<char> read_state(std::uint32_t pid)
{
    auto stat = read_text(proc_path(pid, "stat"));
    if (!stat)
        return std::nullopt;
    // The command name may itself contain parentheses, so the last one is sought: in "42 (a) b) S
    // 1" the state is S, two characters after it.
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size())
        return std::nullopt;
    return (*stat)[close + 2];
}

// Called through syscall(): the C library's declarations of these lack C linkage in this release.
int open_pidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int send_signal(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// A pidfd becomes readable when its process ends, so a positive poll result means it has ended. A
// timeout or a poll error gives false.
bool wait_for_end(int pidfd, std::chrono::milliseconds limit)
{
    pollfd entry{.fd = pidfd, .events = POLLIN, .revents = 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

}  // namespace

std::optional<ProcessIdentity> read_process_identity(std::uint32_t pid)
{
    if (!is_pid_value(pid))
        return std::nullopt;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(proc_path(pid, "exe"), ec);
    // Executable and owner are required, so failing to read either gives no identity. The login
    // session is optional and simply stays empty.
    if (ec)
        return std::nullopt;
    const auto uid = read_real_uid(pid);
    if (!uid)
        return std::nullopt;
    ProcessIdentity identity;
    identity.pid = pid;
    identity.exe = exe.string();
    if (identity.exe.ends_with(kDeletedSuffix))
        identity.exe.resize(identity.exe.size() - kDeletedSuffix.size());
    identity.uid = *uid;
    if (auto text = read_text(proc_path(pid, "sessionid"))) {
        if (auto session = parse_u32(*text); session && *session != kUnsetLoginSession)
            identity.login_session = *session;
    }
    // Gives -1 on failure, a value select_same_session does not accept as a session.
    identity.posix_session = ::getsid(static_cast<pid_t>(pid));
    return identity;
}

std::vector<std::uint32_t> list_process_ids()
{
    std::vector<std::uint32_t> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return pids;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        std::uint32_t pid = 0;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a number: "42" is kept, while "self" or "1x" is passed over.
        if (ec == std::errc() && end == name.data() + name.size() && is_pid_value(pid))
            pids.push_back(pid);
    }
    ::closedir(dir);
    return pids;
}

std::vector<std::uint32_t> select_same_session(const ProcessIdentity& self, std::span<const ProcessIdentity> all)
{
    std::vector<std::uint32_t> selected;
    for (const auto& other : all) {
        if (other.exe != self.exe || other.uid != self.uid)
            continue;
        // With login session 3, only others in session 3 match. Without one, a process that has a
        // login session is rejected and the POSIX sessions must agree; the last test stops two
        // failed lookups, both -1, from matching.
        const bool same_session =
            self.login_session
                ? other.login_session == self.login_session
                : !other.login_session && other.posix_session == self.posix_session && self.posix_session >= 0;
        if (same_session)
            selected.push_back(other.pid);
    }
    return selected;
}

std::vector<std::uint32_t> same_session_processes(const ProcessIdentity& self)
{
    std::vector<ProcessIdentity> all;
    for (const auto pid : list_process_ids()) {
        // A process that ended since the listing, or cannot be read, is left out.
        if (auto identity = read_process_identity(pid))
            all.push_back(std::move(*identity));
    }
    return select_same_session(self, all);
}

std::optional<bool> pid_alive(std::uint32_t pid)
{
    if (!is_pid_value(pid))
        return false;
    // Signal 0 delivers nothing and only tests existence and permission.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        if (errno == ESRCH)
            return false;
        if (errno == EPERM)
            return true;  // it exists, it only belongs to someone else
        return std::nullopt;
    }
    // A zombie has ended; it only waits for its parent to collect it.
    const auto state = read_state(pid);
    // If the state cannot be read, the successful kill() decides and the process counts as alive.
    return !(state && (*state == 'Z' || *state == 'X'));
}

std::optional<bool> is_same_program(const ProcessIdentity& self, std::uint32_t pid)
{
    if (!is_pid_value(pid))
        return false;
    // The owner is readable for every process; the executable only for our own.
    const auto uid = read_real_uid(pid);
    if (!uid)
        return std::nullopt;
    // Decided before the executable is read, so another user's process gives a definite false
    // instead of an unknown.
    if (*uid != self.uid)
        return false;
    const auto other = read_process_identity(pid);
    if (!other)
        return std::nullopt;
    return other->exe == self.exe;
}

std::expected<void, std::string> terminate_process(std::uint32_t pid, std::chrono::milliseconds grace,
                                                   const std::function<bool(std::uint32_t)>& still_wanted)
{
    if (!is_pid_value(pid))
        return std::unexpected(std::string("no such process"));
    // Failure here, for instance because the process has already ended, is returned as an error
    // and nothing is signalled.
    const int pidfd = open_pidfd(static_cast<pid_t>(pid));
    if (pidfd < 0)
        return std::unexpected(std::string(std::strerror(errno)));
    std::expected<void, std::string> result;
    if (still_wanted && !still_wanted(pid)) {
        result = std::unexpected(std::string("the process no longer runs this program"));
    } else if (send_signal(pidfd, SIGTERM) != 0) {
        result = std::unexpected(std::string(std::strerror(errno)));
    } else if (!wait_for_end(pidfd, grace)) {
        // ESRCH means the process ended after the first wait expired, so it is no error and the
        // next wait confirms the end. With a grace of 2000 ms, each of the two waits gets 2000 ms.
        if (send_signal(pidfd, SIGKILL) != 0 && errno != ESRCH)
            result = std::unexpected(std::string(std::strerror(errno)));
        else if (!wait_for_end(pidfd, grace))
            result = std::unexpected(std::string("still running after SIGKILL"));
    }
    ::close(pidfd);
    return result;
}

}  // namespace quendal::platform
