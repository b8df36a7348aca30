#pragma once

#include <cstdint>
#include <string>

namespace quendal {

// A moment as RFC 3339 text: "YYYY-MM-DDTHH:MM:SS", then ".mmm" only when the milliseconds are not
// zero, then the offset as "+HH:MM" or "-HH:MM" (never "Z").
std::string rfc3339(std::uint64_t unix_millis, int offset_seconds);

// The same in the machine's local time zone, with its offset at that moment.
std::string rfc3339_local(std::uint64_t unix_millis);

// The same in UTC: the offset reads "+00:00".
std::string rfc3339_utc(std::uint64_t unix_millis);

}  // namespace quendal
