#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quendal::bench {

// Reads what a program appends to its log, a piece at a time, so that waiting on a long log stays
// cheap. Starts over when the file shrinks (the log was rotated).
class LogFollower {
public:
    explicit LogFollower(std::string path) : path_(std::move(path)) {}

    // Everything read so far, after reading what was appended since the last call.
    const std::string& text();
    std::size_t count(const std::string& needle);
    bool contains(const std::string& needle) { return text().find(needle) != std::string::npos; }
    // The number that follows the first `prefix` in the log, or nothing yet.
    std::optional<std::int64_t> number_after(const std::string& prefix);
    // The number after `key` on the first line that begins (after its time stamp) with `line_start`.
    std::optional<std::int64_t> number_on_line(const std::string& line_start, const std::string& key);

private:
    std::string path_;
    std::string text_;
    std::uintmax_t offset_ = 0;
};

// The wall-clock milliseconds of the log line that begins (after its time stamp) with `line_start`,
// or nothing.
std::optional<double> logged_at(const std::string& log, const std::string& line_start);

// The first line that begins (after its time stamp) with `line_start`, from there to its end; empty when
// there is none yet.
std::string line_from(const std::string& log, const std::string& line_start);

}  // namespace quendal::bench
