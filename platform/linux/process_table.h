#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quendal::platform {

// What tells one process of this program from another: its executable, its owner and its login
// session.
struct ProcessIdentity {
    std::uint32_t pid = 0;
    // The target of /proc/<pid>/exe, without the " (deleted)" the kernel appends once the file was
    // replaced (an update), so that an instance of the replaced file still counts as ours.
    std::string exe;
    std::uint32_t uid = 0;
    // The login session the kernel assigned at sign-in (/proc/<pid>/sessionid); nothing when unset.
    std::optional<std::uint32_t> login_session;
    // The POSIX session (getsid), used only when the own process has no login session.
    pid_t posix_session = -1;
};

// Reads one process's identity from /proc; nothing when it is gone or cannot be read (a zombie has
// no executable any more).
std::optional<ProcessIdentity> read_process_identity(std::uint32_t pid);

// Every process id listed in /proc.
std::vector<std::uint32_t> list_process_ids();

// The processes of `all` that run the same executable as `self`, for the same user and in the same
// login session (`self` included when it is in `all`). The login session is the kernel's session id
// when `self` has one; without one (no sign-in through PAM, as in containers and some desktop
// launchers) the POSIX session stands in for it.
std::vector<std::uint32_t> select_same_session(const ProcessIdentity& self, std::span<const ProcessIdentity> all);

// `select_same_session` over every process of the machine.
std::vector<std::uint32_t> same_session_processes(const ProcessIdentity& self);

// Whether `pid` names a process that runs (a zombie does not); nothing when that cannot be found
// out. Values that are no process id (0, or beyond the range of pid_t) are never alive.
std::optional<bool> pid_alive(std::uint32_t pid);

// Whether `pid` runs the executable of `self` for the same user: false for another user's process or
// another program, nothing when the process cannot be read (gone, or hidden from us).
std::optional<bool> is_same_program(const ProcessIdentity& self, std::uint32_t pid);

// SIGTERM, then SIGKILL when the process has not ended after `grace`; returns once it has ended or
// a further wait of `grace` has passed. The process is held by a pidfd before `still_wanted` checks
// it, so a pid reused by another process after the check cannot be hit; a process the check refuses
// is not signalled.
// Without `still_wanted` the held process is signalled as it is.
std::expected<void, std::string> terminate_process(std::uint32_t pid, std::chrono::milliseconds grace,
                                                   const std::function<bool(std::uint32_t)>& still_wanted = {});

}  // namespace quendal::platform
