#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quendal {

// The local log's rotation limit: a file larger than this is rotated before the next line.
inline constexpr std::uintmax_t kLogRotateBytes = 10'485'760;
// A message longer than this is cut (at a character boundary) and marked, so that no caller can
// flood the log with one line.
inline constexpr std::size_t kMaxLogMessageBytes = 16'384;

// Sends the local log to "quendal.log" in the data folder `data_dir` from now on. The log is one per
// process, so start-up sets it once, before its first line; until then, and again after an empty
// `data_dir` (tests), lines go to standard error alone.
void set_log_folder(const std::string& data_dir);

// The log file: "quendal.log" in the folder given to `set_log_folder`, or "" before it was given.
std::string log_path();

// Whether every log line is echoed to standard error (until start-up says otherwise, and with
// `--verbose`) or none: a start from a terminal then prints only what the user can act on
// (`tell_user`), while the file keeps every line.
void set_log_echo(bool every_line);

// A warning or error the user must see whether or not the log reaches them: "quendal: {text}" on
// standard error, and the text as a log line.
void tell_user(std::string_view text);

// Appends "[{stamp}] {message}\n" to the local log and echoes it to standard error (see
// `set_log_echo`). The message's
// control characters are written as escapes and a message over `kMaxLogMessageBytes` is cut, so that
// no text can forge or flood lines. Rotates the log to "quendal.log.old" first when it is larger
// than 10 MiB, once even when several processes write it. The file is private to its owner (0600).
// Never fails; safe from any thread.
void write_log(std::string_view message);

// The same, to the log file at `path` (standard error alone when `path` is empty).
void write_log_to(const std::string& path, std::string_view message);

// "[%Y-%m-%d %H:%M:%S.mmm] {message}\n" in the machine's local time zone.
std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view message);

// Line breaks and other control characters written as escapes, so that text from a page or a peer
// stays on its one log line and cannot pass for a line of its own.
std::string escape_control_characters(std::string_view text);

// An address or text with the secrets it may carry (query values such as token=..., and the user
// information before "@") replaced by "[redacted]", fit for a log line or an error text.
std::string redact_secrets(std::string_view text);

}  // namespace quendal

namespace quendal {

// The popup page's log lines: "POPUP_UI: {message}", the message kept on its one line.
void log_from_popup(std::string_view message);

// The log lines of the program's other pages, each behind its page's tag ("SETTINGS_UI: ",
// "LOOKUP_UI: ", "DIAGNOSTICS_UI: ", "LOGIN_UI: ", "ABOUT_UI: "), the message kept on its one line
// and an address's secrets redacted. A page name the program does not have writes nothing and
// answers "Unknown page {page}".
std::expected<void, std::string> log_from_page(std::string_view page, std::string_view message);

}  // namespace quendal
