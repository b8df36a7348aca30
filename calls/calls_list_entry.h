#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quendal {

// One entry of a calls list, read once where the list arrives; the entry itself still goes to a new
// popup unchanged, with whatever further keys it carries. A key whose value has another type counts as
// missing.
struct CallsListEntry {
    nlohmann::json object;                   // the entry as the service sent it
    std::optional<std::int64_t> id;          // an entry without one is skipped
    std::optional<std::string> tracking_id;  // a non-empty "ext_tracking_id"
    std::string direction = "?";
    std::string remote_number = "?";
    std::optional<nlohmann::json> contacts;                  // "integration" when it is a non-empty array
    nlohmann::json default_links = nlohmann::json::array();  // "default_links" as it stands, when present
    std::optional<std::string> state;                        // "held" or "answered", from the first segment
};

// A calls list read once where it arrives (`poll_calls`); the popups and the close rules act on it.
struct CallsList {
    std::vector<CallsListEntry> entries;  // the items that are JSON objects, in order
    std::size_t listed = 0;               // every item, object or not, as the log lines count them
    // Some entry's "_source" is "ws_synthesized": the service put the list together from stream
    // events, so it confirms no call to the close rules.
    bool synthesized = false;
};

CallsList read_calls_list(std::vector<nlohmann::json> calls);

}  // namespace quendal
