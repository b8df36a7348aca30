#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendal {
namespace platform {
class Clock;
class System;
}  // namespace platform

// The heartbeat's file in the data folder.
inline constexpr char kHeartbeatFile[] = "instance_heartbeat.json";

// The content of "instance_heartbeat.json": when the running instance last wrote it, its process id
// and its version.
struct InstanceHeartbeat {
    std::uint64_t heartbeat = 0;
    std::uint32_t pid = 0;
    std::string version;
};

// Compact JSON, keys in the order heartbeat, pid, version, no line end.
std::string heartbeat_json(const InstanceHeartbeat& heartbeat);

// Reads the file's text; nothing when it is not JSON or not an object. A pid or heartbeat that is
// missing, negative, fractional or not a number reads as 0 (only the pid's low 32 bits count); a
// version that is missing or not a string reads as "".
std::optional<InstanceHeartbeat> parse_heartbeat(std::string_view text);

// Rewrites the heartbeat file with this process as its holder; errors are ignored.
void write_heartbeat(const std::string& path, std::uint64_t now, std::uint32_t pid);

enum class HeartbeatVerdict {
    // No other live instance holds the file; it now names this process.
    Claimed,
    // Another instance holds a fresh heartbeat and runs (or its liveness cannot be looked up), and
    // its process is readable as this program's for this user: this launch is a duplicate.
    Duplicate,
};

// The start-up decision on the heartbeat file at `path`, with its log lines. Claims the file unless
// the verdict is `Duplicate`.
HeartbeatVerdict check_instance_heartbeat(const std::string& path, const platform::System& system,
                                          const platform::Clock& clock);

}  // namespace quendal
