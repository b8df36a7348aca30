#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calldata/lookup_buffers.h"
#include "core/locked.h"

namespace quendal {

// What the popup windows, the states sent to the popup and the clean-up know of one call.
struct CallRecord {
    std::optional<std::string> popup_label;         // the call's popup window, while it has one
    std::optional<std::string> call_state;          // the last state sent to the popup
    std::optional<std::uint64_t> popup_created_at;  // Unix seconds; goes with the popup
    std::optional<std::uint64_t> absent_since;      // first clean-up pass that missed it in the calls list
    bool poll_seen = false;                         // a calls list (not one made up from frames) confirmed it

    bool empty() const;
};

// Everything the program keeps of its calls, owned by the calls layer: a record per call, the
// dismissed calls, the open lifecycle conversations, the standby popup and the lookups' buffers.
// Read and written from the event loop, the heartbeat and the pool, so each table is its own lock:
// a function takes one lock for one short step and never holds two (the lookups' tables included).
// A record with nothing left in it is dropped, so no call outlives what is known of it.
class CallRegistry {
public:
    // The call's record, nothing when none is held.
    std::optional<CallRecord> record(const std::string& call_id) const;
    // Every record, by call id.
    std::map<std::string, CallRecord> records() const;
    // Changes one call's record under its lock (a new one starts empty) and returns a copy of what `f` returns.
    // `f` must not call back into the registry.
    template <class F>
    auto update(const std::string& call_id, F&& f);

    // The popups: a call's popup label and its creation time are set and dropped together.
    void record_popup(const std::string& call_id, const std::string& label, std::uint64_t created_at);
    void drop_popup(const std::string& call_id);
    std::optional<std::string> popup_label(const std::string& call_id) const;
    std::map<std::string, std::string> popup_labels() const;  // call id -> label
    std::optional<std::string> call_of_popup(const std::string& label) const;
    bool has_call_popups() const;

    // The last state sent to each call's popup.
    void set_call_state(const std::string& call_id, const std::string& state);
    void drop_call_state(const std::string& call_id);
    std::optional<std::string> call_state(const std::string& call_id) const;
    std::map<std::string, std::string> call_states() const;

    // The clean-up's clocks.
    std::map<std::string, std::uint64_t> popup_created_at() const;
    std::map<std::string, std::uint64_t> absent_since() const;
    // The first time the call was missed, `now` when this is the first.
    std::uint64_t note_absent(const std::string& call_id, std::uint64_t now);
    void drop_absent_since(const std::string& call_id);
    // Drops the clocks of calls that no longer have a popup. A popup recorded meanwhile keeps its
    // clock, whatever list of open popups the caller took before it.
    void prune_clocks();

    // The calls a calls list confirmed.
    void mark_poll_seen(const std::string& call_id);
    void drop_poll_seen(const std::string& call_id);
    std::set<std::string> poll_seen_calls() const;

    // The calls the user dismissed, oldest first; a repeat keeps its place and the oldest go past
    // `limit`.
    void dismiss(const std::string& call_id, std::size_t limit);
    void drop_dismissed(const std::string& call_id);
    bool is_dismissed(const std::string& call_id) const;
    std::vector<std::string> dismissed_calls() const;

    // The conversations the lifecycle frames opened (by conversation id), whose calls-list entries are
    // left to the frames.
    void open_conversation(const std::string& conversation_id);
    void close_conversation(const std::string& conversation_id);
    bool conversation_open(const std::string& conversation_id) const;
    std::set<std::string> lifecycle_open() const;

    // The hidden popup ready for the next call.
    void set_standby_popup(const std::string& label);
    std::optional<std::string> take_standby_popup();
    std::optional<std::string> standby_popup() const;

    // Standby label -> the call whose record was handed to its page, until the page answers or the
    // window is loaded with the call's address instead.
    Locked<std::map<std::string, std::string>>& standby_deliveries() { return standby_deliveries_; }

    // The lookups' answers and running lookups, lent to them.
    LookupBuffers& lookups() { return lookups_; }
    const LookupBuffers& lookups() const { return lookups_; }

private:
    Locked<std::map<std::string, CallRecord>> records_;
    Locked<std::vector<std::string>> dismissed_calls_;
    Locked<std::set<std::string>> lifecycle_open_;
    Locked<std::optional<std::string>> standby_popup_;
    Locked<std::map<std::string, std::string>> standby_deliveries_;
    LookupBuffers lookups_;
};

// Drops a record left with nothing in it once the change that emptied it is done. A class of its own:
// clang does not emit the destructor of a class local to a generic lambda of a template.
struct DropEmptyRecord {
    std::map<std::string, CallRecord>& records;
    std::map<std::string, CallRecord>::iterator it;
    ~DropEmptyRecord()
    {
        if (it->second.empty())
            records.erase(it);
    }
};

template <class F>
auto CallRegistry::update(const std::string& call_id, F&& f)
{
    return records_.with([&](std::map<std::string, CallRecord>& records) {
        auto [it, added] = records.try_emplace(call_id);
        const DropEmptyRecord drop{records, it};
        return std::forward<F>(f)(it->second);
    });
}

}  // namespace quendal
