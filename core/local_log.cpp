#include "core/local_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/data_dir.h"
#include "core/text.h"

namespace quendal {

namespace {

// One lock for the whole process keeps lines whole and makes the size check and the rotation one
// step, so that two writers meeting at the limit rotate the file once.
std::mutex& log_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// The log file of this process, guarded by `log_mutex()`.
std::string& log_file()
{
    static std::string path;
    return path;
}

std::atomic<bool>& echo_every_line()
{
    static std::atomic<bool> echo{true};
    return echo;
}

}  // namespace

void set_log_echo(bool every_line)
{
    echo_every_line() = every_line;
}

void tell_user(std::string_view text)
{
    const std::string line = "quendal: " + escape_control_characters(text) + "\n";
    if (!echo_every_line()) {
        std::lock_guard guard(log_mutex());
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    write_log(text);
}

void set_log_folder(const std::string& data_dir)
{
    std::lock_guard guard(log_mutex());
    log_file() = data_dir.empty() ? std::string() : data_file(data_dir, "quendal.log");
}

std::string log_path()
{
    std::lock_guard guard(log_mutex());
    return log_file();
}

std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view message)
{
    const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(when);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when - seconds).count();
    if (millis < 0)
        millis += 1000;
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char with_millis[40];
    std::snprintf(with_millis, sizeof with_millis, "%.*s.%03d", static_cast<int>(n), stamp, static_cast<int>(millis));

    std::string line;
    line.reserve(message.size() + 32);
    line += '[';
    line += with_millis;
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

namespace {

std::string loggable(std::string_view message)
{
    std::string text = escape_control_characters(message);
    if (text.size() <= kMaxLogMessageBytes)
        return text;
    const std::size_t cut = text.size();
    text = first_bytes(text, kMaxLogMessageBytes);
    return text + " [cut " + std::to_string(cut - text.size()) + " bytes]";
}

// The log file opened for appending and locked against other processes, the descriptor naming the
// file that is at `path` now (another process may have rotated it while this one waited); -1 when
// it cannot be had.
int open_locked(const std::string& path)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -1;
        struct stat held {};
        struct stat named {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            if ((held.st_mode & 077) != 0 && held.st_uid == ::getuid())
                (void)::fchmod(fd, 0600);
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

}  // namespace

void write_log_to(const std::string& path, std::string_view message)
{
    const std::string line = format_log_line(std::chrono::system_clock::now(), loggable(message));
    std::lock_guard guard(log_mutex());
    if (echo_every_line()) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    if (path.empty())
        return;

    create_data_dir(std::filesystem::path(path).parent_path().string());
    int fd = open_locked(path);
    if (fd < 0)
        return;
    struct stat held {};
    if (::fstat(fd, &held) == 0 && static_cast<std::uintmax_t>(held.st_size) > kLogRotateBytes) {
        // Rotated under the lock: a process waiting for it finds a new file at the path and takes that.
        std::filesystem::path old(path);
        old.replace_extension("log.old");
        (void)::rename(path.c_str(), old.c_str());
        ::close(fd);
        fd = open_locked(path);
        if (fd < 0)
            return;
    }
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void write_log(std::string_view message)
{
    write_log_to(log_path(), message);
}

std::string escape_control_characters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            out += "\\u0085";  // NEXT LINE
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

bool is_secret_name(std::string_view name)
{
    const std::string lower = ascii_lower(name);
    for (std::string_view word : {"token", "password", "passwd", "secret", "key", "auth", "sig", "code"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

bool is_value_end(char c)
{
    return c == '&' || c == '#' || c == ' ' || c == '"' || c == '\'' || c == '\n' || c == '\r' || c == '\t' ||
           c == '>' || c == ')';
}

}  // namespace

std::string redact_secrets(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // "scheme://user:pass@host" -> "scheme://[redacted]@host"
        if (text.compare(i, 3, "://") == 0) {
            out += "://";
            i += 3;
            std::size_t j = i;
            while (j < text.size() && text[j] != '/' && text[j] != '?' && text[j] != '#' && text[j] != '@' &&
                   text[j] != ' ' && text[j] != '"')
                ++j;
            if (j < text.size() && text[j] == '@') {
                out += "[redacted]@";
                i = j + 1;
            }
            continue;
        }
        // "?name=value" and "&name=value" with a secret-looking name
        if (text[i] == '?' || text[i] == '&') {
            std::size_t eq = i + 1;
            while (eq < text.size() && text[eq] != '=' && !is_value_end(text[eq]) && text[eq] != '?')
                ++eq;
            if (eq < text.size() && text[eq] == '=' && is_secret_name(text.substr(i + 1, eq - i - 1))) {
                out.append(text.substr(i, eq - i + 1));
                std::size_t end = eq + 1;
                while (end < text.size() && !is_value_end(text[end]))
                    ++end;
                if (end > eq + 1)
                    out += "[redacted]";
                i = end;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

}  // namespace quendal

namespace quendal {

namespace {

// A page's message as it goes on the log: on its one line, an address's secrets redacted (a page
// logs the addresses it opens, and a CRM link may carry a token in its query, as it got them).
std::string page_log_text(std::string_view message)
{
    return escape_control_characters(redact_secrets(message));
}

}  // namespace

void log_from_popup(std::string_view message)
{
    write_log("POPUP_UI: " + page_log_text(message));
}

std::expected<void, std::string> log_from_page(std::string_view page, std::string_view message)
{
    static constexpr std::pair<std::string_view, std::string_view> kTags[] = {
        {"settings", "SETTINGS_UI: "}, {"lookup", "LOOKUP_UI: "}, {"diagnostics", "DIAGNOSTICS_UI: "},
        {"login", "LOGIN_UI: "},       {"about", "ABOUT_UI: "},
    };
    for (const auto& [name, tag] : kTags) {
        if (name == page) {
            write_log(std::string(tag) + page_log_text(message));
            return {};
        }
    }
    return std::unexpected("Unknown page " + escape_control_characters(page));
}

}  // namespace quendal
