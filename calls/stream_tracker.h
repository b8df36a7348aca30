#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace quendal {

// The bookkeeping of one stream generation for the calls it reported. Owned by the stream supervisor
// and lent to the WebSocket session, the calls-list and lifecycle handling and the close sweep, which
// all run on the supervisor's task one at a time; hence no lock.
struct StreamTracker {
    std::map<std::string, std::uint64_t> last_seen;  // call id -> Unix seconds of the last report
    std::map<std::string, std::string> last_states;  // call id -> raw calls-list state ("held", "answered")
    std::map<std::string, std::string> ext_to_call;  // tracking or conversation id -> call id
    std::map<std::string, std::pair<std::string, std::string>> last_party;  // call id -> (name, number)
    std::int64_t wrap_up_seconds = 0;
    std::int64_t wrap_up_clamped = 0;
};

// Drops what the tracker knows of one call. The tracking-id map is kept: the close sweep prunes the
// entries whose call is no longer seen in one pass.
inline void forget_call(StreamTracker& tracker, const std::string& call_id)
{
    tracker.last_seen.erase(call_id);
    tracker.last_states.erase(call_id);
    tracker.last_party.erase(call_id);
}

}  // namespace quendal
