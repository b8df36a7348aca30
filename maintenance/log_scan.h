#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/local_log.h"

namespace quendal {

// The local log's text for the health report: the whole file at `path`, or "" when it is missing,
// unreadable or not valid UTF-8.
std::string read_log_text(const std::string& path);

// A wall-clock date and time without a zone, in milliseconds from a fixed day, so that two of them
// compare as the log's stamps do.
using WallClockMillis = std::int64_t;

// The stamp of a log line ("2026-01-31 12:00:00.250"), read as wall-clock time; none unless it has
// exactly that form and names a real date and time.
std::optional<WallClockMillis> parse_log_stamp(std::string_view stamp);

// The machine's local wall clock at a Unix time in milliseconds.
WallClockMillis local_wall_clock(std::uint64_t unix_millis);

// The "STREAM ERROR" lines stamped at or after `cutoff`, counted from the newest line back. A line
// without a readable "[stamp]" at its start is passed over; the first one stamped before the cut-off
// ends the count, even when lines above it are newer.
std::uint64_t count_recent_stream_errors(const std::vector<std::string_view>& lines, WallClockMillis cutoff);

// The first `max_characters` characters of the newest line that holds one of `needles`; none when
// no line does.
std::optional<std::string> newest_line_containing(const std::vector<std::string_view>& lines,
                                                  const std::vector<std::string_view>& needles,
                                                  std::size_t max_characters);

inline constexpr std::size_t kLogTailLines = 500;
inline constexpr std::size_t kLogTailBytes = 60000;

// The last 500 lines joined by line feeds; when that is longer than 60000 bytes, its last 60000
// characters.
std::string log_tail(const std::vector<std::string_view>& lines);

}  // namespace quendal
