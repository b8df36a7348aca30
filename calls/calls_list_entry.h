#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quendal {

// One entry of a calls list, read once where the list is applied; the entry itself still goes to a new
// popup unchanged, with whatever further keys it carries. A key whose value has another type counts as
// missing.
struct CallsListEntry {
    std::optional<std::int64_t> id;          // an entry without one is skipped
    bool synthesized = false;                // "_source" is "ws_synthesized": the service built the list from events
    std::optional<std::string> tracking_id;  // a non-empty "ext_tracking_id"
    std::string direction = "?";
    std::string remote_number = "?";
    std::optional<nlohmann::json> contacts;                  // "integration" when it is a non-empty array
    nlohmann::json default_links = nlohmann::json::array();  // "default_links" as it stands, when present
    std::optional<std::string> state;                        // "held" or "answered", from the first segment
};

// The entry, or none when it is not a JSON object.
std::optional<CallsListEntry> read_calls_list_entry(const nlohmann::json& entry);

}  // namespace quendal
