#include "app/instance_heartbeat.h"

#include <nlohmann/json.hpp>

#include "context/identity.h"
#include "core/data_dir.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "platform/clock.h"
#include "platform/outside_json.h"
#include "platform/system.h"

namespace quendal {

namespace {

// A heartbeat this old (or older) belongs to an instance that stopped writing it.
constexpr std::uint64_t kStaleAfterSeconds = 30;

std::uint64_t unsigned_or_zero(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned())
        return 0;
    return it->get<std::uint64_t>();
}

}  // namespace

std::string heartbeat_json(const InstanceHeartbeat& heartbeat)
{
    nlohmann::ordered_json object;
    object["heartbeat"] = heartbeat.heartbeat;
    object["pid"] = heartbeat.pid;
    object["version"] = heartbeat.version;
    return object.dump();
}

std::optional<InstanceHeartbeat> parse_heartbeat(std::string_view text)
{
    const auto document = parse_outside_json(text);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    InstanceHeartbeat heartbeat;
    heartbeat.heartbeat = unsigned_or_zero(document, "heartbeat");
    heartbeat.pid = static_cast<std::uint32_t>(unsigned_or_zero(document, "pid"));
    if (auto version = string_field(document, "version"))
        heartbeat.version = std::move(*version);
    return heartbeat;
}

void write_heartbeat(const std::string& path, std::uint64_t now, std::uint32_t pid)
{
    (void)write_state_file(path, heartbeat_json({.heartbeat = now, .pid = pid, .version = std::string(kVersion)}));
}

HeartbeatVerdict check_instance_heartbeat(const std::string& path, const platform::System& system,
                                          const platform::Clock& clock)
{
    const std::uint32_t own_pid = system.own_pid();
    const auto text = read_state_file(path);
    const auto recorded = text ? parse_heartbeat(*text) : std::nullopt;
    if (recorded && recorded->pid != 0 && recorded->pid != own_pid) {
        const std::string pid = std::to_string(recorded->pid);
        const std::uint64_t age_seconds = platform::age_seconds(clock.unix_seconds(), recorded->heartbeat);
        const std::string age = std::to_string(age_seconds);
        if (age_seconds >= kStaleAfterSeconds) {
            write_log("INSTANCE CHECK: stale heartbeat from PID=" + pid + " (" + age + "s old), claiming");
        } else if (!system.process_alive(recorded->pid).value_or(true)) {
            write_log("INSTANCE CHECK: heartbeat from PID=" + pid + " fresh (" + age +
                      "s) but process is dead, claiming");
        } else if (const auto ours = system.runs_this_program(recorded->pid); ours != true) {
            // A pid recycled by another program after the clock stepped back would otherwise keep
            // every launch out for as long as that program runs. A process whose program cannot be
            // read (another user's, or one in another namespace) is no instance either: our own
            // instances are always readable by us.
            write_log("INSTANCE CHECK: heartbeat from PID=" + pid + " fresh (" + age + "s) but the process " +
                      (ours == false ? "runs another program" : "cannot be read") + ", claiming");
        } else {
            // A process whose liveness cannot be looked up but that runs our program is taken for
            // alive: better one launch too few than two instances popping every call.
            write_log("INSTANCE CHECK: existing alive instance PID=" + pid + " version=" +
                      escape_control_characters(recorded->version) + " hb_age=" + age + "s, exiting as duplicate");
            return HeartbeatVerdict::Duplicate;
        }
    }
    write_heartbeat(path, clock.unix_seconds(), own_pid);
    write_log("INSTANCE CHECK: claimed heartbeat as PID=" + std::to_string(own_pid));
    return HeartbeatVerdict::Claimed;
}

}  // namespace quendal
