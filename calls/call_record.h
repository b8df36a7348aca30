#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"

namespace quendal {

// The state of one call leg, as the popup page reads it from `segments[0]`.
struct CallSegment {
    std::string status;      // "ringing" or "in_progress" on the lifecycle road
    std::string sub_status;  // "held", "answered" or empty
};

// The record a popup shows, as the lifecycle road builds it. (The calls-list road passes the
// service's entries through unchanged, with whatever further keys they carry.)
struct CallData {
    std::int64_t id = 0;
    std::string ext_tracking_id;
    std::string xsi_call_id;
    std::string direction = "incoming";
    std::string remote_name;
    std::string remote_number;
    std::string start_time;
    std::vector<CallSegment> segments;
    nlohmann::json integration = nlohmann::json::array();
    nlohmann::json default_links = nlohmann::json::array();
    std::string redirect_from_name;
    std::string redirect_from_number;
    std::string source = "lifecycle";  // serialised as "_source"
};

// The record as compact JSON text, members in declared order; "" when it cannot be serialised (the
// popup then opens idle).
std::string serialize_call_data(const CallData& call);

// The text every map, window label and event names a call by: the decimal form of its signed id.
std::string call_id_text(std::int64_t id);

// The standard CRC-32 (IEEE 802.3, as gzip and PNG use it).
std::uint32_t crc32(std::string_view bytes);

// A UTC instant as "2026-05-19T14:03:07.123Z"; nothing when the milliseconds are not positive or lie
// beyond the year 9999.
std::optional<std::string> utc_millis_text(std::int64_t unix_millis);
// Whole UTC seconds as "2026-05-19T14:03:07Z".
std::string utc_seconds_text(std::uint64_t unix_seconds);

// The payload of "call-state-update".
struct CallStateUpdate {
    std::string status;
    std::string call_id;
    std::optional<std::string> xsi_call_id;
    // Both set on a change of the other party, else both absent.
    std::optional<std::string> remote_name;
    std::optional<std::string> remote_number;
};

nlohmann::json to_json(const CallStateUpdate& update);

// Sends "call-state-update" to the one window `label` (an error is ignored) and stores the status as
// the call's last known state.
void send_call_state_update(AppHandle app, const std::string& label, const CallStateUpdate& update);

}  // namespace quendal
