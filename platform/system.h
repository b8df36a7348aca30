#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quendal::platform {

// The operating system's process, browser, clipboard and host facilities: this program's own
// executable and pid, the other instances of it in this login session (listed and stopped), detached
// starts with an argument vector, a private temporary folder, the default browser's command, the
// clipboard, the webview's version, the host name and the desktop's per-application notification
// settings.
class System {
public:
    virtual ~System() = default;

    virtual std::optional<std::string> executable_path() const = 0;
    virtual std::uint32_t own_pid() const = 0;
    // Whether a process with this id runs; nothing when that cannot be found out.
    virtual std::optional<bool> process_alive(std::uint32_t pid) const = 0;
    // Whether the process runs this program's executable for this user; nothing when that cannot be
    // found out. A recycled pid held by another program answers false.
    virtual std::optional<bool> runs_this_program(std::uint32_t pid) const = 0;
    // Processes of this program's executable that belong to the same user and login session,
    // this process included.
    virtual std::vector<std::uint32_t> same_session_instances() const = 0;
    // Asks the process to stop, then forces it after a short wait.
    virtual std::expected<void, std::string> stop_process(std::uint32_t pid) = 0;
    // Starts a program with an argument vector (never a shell command line) and does not wait.
    virtual std::expected<void, std::string> start_detached(const std::string& program,
                                                            const std::vector<std::string>& args) = 0;
    // A folder only this user may enter, for files that helpers started by the program need and for
    // the single-instance socket; empty when no such folder can be had.
    virtual std::string private_temp_dir() const = 0;
    // The default web browser's command template (its Exec line with its field codes, or its
    // registered command).
    virtual std::expected<std::string, std::string> default_browser_command() const = 0;
    virtual std::expected<void, std::string> set_clipboard_text(const std::string& text) = 0;
    virtual std::string webview_runtime_version() const = 0;
    virtual std::string host_name() const = 0;

    // The desktop's own per-application notification settings, where the calling app's entries are
    // changed: one entry per installed application, by its id, each holding the values "ShowBanner"
    // (banners shown: 1, or not: 0) and "AllowSound" (sound alerts allowed: 1, or not: 0).
    //
    // The entries in a stable order; none when this desktop keeps no such settings; an error text
    // when they cannot be read.
    virtual std::expected<std::optional<std::vector<std::string>>, std::string> notification_entries() const = 0;
    // One value of an entry; none when it cannot be read.
    virtual std::optional<std::uint32_t> notification_value(const std::string& entry,
                                                            const std::string& name) const = 0;
    // Writes one value; an error when the settings did not take it.
    virtual std::expected<void, std::string> set_notification_value(const std::string& entry, const std::string& name,
                                                                    std::uint32_t value) = 0;
};

}  // namespace quendal::platform
