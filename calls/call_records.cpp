/*
 * Holds what is known of each call behind locks and hands out copies, so a caller can go on using
 * a result after the lock is released. Changes to a single record go through update, which creates
 * the record when needed and drops it again if the change leaves it empty. Dismissed calls, open
 * conversations and the standby popup live in tables of their own, so they do not vanish with a
 * call's record. Two calls in a row are two locked steps, and another thread may change the table
 * between them.
 */
#include "calls/call_records.h"

#include <algorithm>

namespace quendal {

namespace {

// One field of every record that holds it, by call id.
template <class Field, class Records>
auto field_of_all(const Records& records, Field field)
{
    using Value = typename std::remove_cvref_t<decltype(CallRecord{}.*field)>::value_type;
    // Built while the caller holds the lock. Presence decides, not content: a time of 0 or an
    // empty label is still included.
    std::map<std::string, Value> out;
    for (const auto& [call_id, record] : records)
        if (const auto& value = record.*field)
            out.emplace(call_id, *value);
    return out;
}

}  // namespace

bool CallRecord::empty() const
{
    // Every field has to be tested here: a record holding only an untested one would be dropped by
    // the very update that set it.
    return !popup_label && !call_state && !popup_created_at && !absent_since && !poll_seen;
}

std::optional<CallRecord> CallRegistry::record(const std::string& call_id) const
{
    return records_.with([&](const auto& records) -> std::optional<CallRecord> {
        const auto it = records.find(call_id);
        if (it == records.end())
            return std::nullopt;
        return it->second;
    });
}

std::map<std::string, CallRecord> CallRegistry::records() const
{
    return records_.get();
}

void CallRegistry::record_popup(const std::string& call_id, const std::string& label, std::uint64_t created_at)
{
    // One update for both fields, so no reader sees a label without its creation time. A call that
    // already had a popup gets the new label and time.
    update(call_id, [&](CallRecord& record) {
        record.popup_label = label;
        record.popup_created_at = created_at;
    });
}

void CallRegistry::drop_popup(const std::string& call_id)
{
    // For an unknown call, update makes an empty record, the resets change nothing, and the record
    // is dropped again, so nothing is left behind. The other drop functions on records work the
    // same way.
    update(call_id, [](CallRecord& record) {
        record.popup_label.reset();
        record.popup_created_at.reset();
    });
}

std::optional<std::string> CallRegistry::popup_label(const std::string& call_id) const
{
    const auto found = record(call_id);
    return found ? found->popup_label : std::nullopt;
}

std::map<std::string, std::string> CallRegistry::popup_labels() const
{
    return records_.with([](const auto& records) { return field_of_all(records, &CallRecord::popup_label); });
}

std::optional<std::string> CallRegistry::call_of_popup(const std::string& label) const
{
    return records_.with([&](const auto& records) -> std::optional<std::string> {
        // A search through all records, as they are keyed by call and not by label. Records
        // without a popup never match, and if two held the same label the first in call id order
        // would win.
        for (const auto& [call_id, record] : records)
            if (record.popup_label == label)
                return call_id;
        return std::nullopt;
    });
}

bool CallRegistry::has_call_popups() const
{
    return records_.with([](const auto& records) {
        return std::ranges::any_of(records, [](const auto& entry) { return entry.second.popup_label.has_value(); });
    });
}

void CallRegistry::set_call_state(const std::string& call_id, const std::string& state)
{
    update(call_id, [&](CallRecord& record) { record.call_state = state; });
}

void CallRegistry::drop_call_state(const std::string& call_id)
{
    update(call_id, [](CallRecord& record) { record.call_state.reset(); });
}

std::optional<std::string> CallRegistry::call_state(const std::string& call_id) const
{
    const auto found = record(call_id);
    return found ? found->call_state : std::nullopt;
}

std::map<std::string, std::string> CallRegistry::call_states() const
{
    return records_.with([](const auto& records) { return field_of_all(records, &CallRecord::call_state); });
}

std::map<std::string, std::uint64_t> CallRegistry::popup_created_at() const
{
    return records_.with([](const auto& records) { return field_of_all(records, &CallRecord::popup_created_at); });
}

std::map<std::string, std::uint64_t> CallRegistry::absent_since() const
{
    return records_.with([](const auto& records) { return field_of_all(records, &CallRecord::absent_since); });
}

std::uint64_t CallRegistry::note_absent(const std::string& call_id, std::uint64_t now)
{
    return update(call_id, [&](CallRecord& record) {
        // Only the first miss sets the clock. Noted at 100 and again at 130, the call gives 100
        // both times; after drop_absent_since, a miss at 200 starts over with 200.
        if (!record.absent_since)
            record.absent_since = now;
        return *record.absent_since;
    });
}

void CallRegistry::drop_absent_since(const std::string& call_id)
{
    update(call_id, [](CallRecord& record) { record.absent_since.reset(); });
}

void CallRegistry::prune_clocks()
{
    // The label is tested and the clocks are reset under one lock, so record_popup cannot slip in
    // between and lose its new creation time.
    records_.with([](auto& records) {
        for (auto& [call_id, record] : records)
            if (!record.popup_label) {
                record.absent_since.reset();
                record.popup_created_at.reset();
            }
        // Done by hand because this pass does not go through update, and after the loop because
        // erasing inside it would invalidate the iterator. A record that still has a state or was
        // seen by a poll stays.
        std::erase_if(records, [](const auto& entry) { return entry.second.empty(); });
    });
}

void CallRegistry::mark_poll_seen(const std::string& call_id)
{
    update(call_id, [](CallRecord& record) { record.poll_seen = true; });
}

void CallRegistry::drop_poll_seen(const std::string& call_id)
{
    update(call_id, [](CallRecord& record) { record.poll_seen = false; });
}

std::set<std::string> CallRegistry::poll_seen_calls() const
{
    return records_.with([](const auto& records) {
        std::set<std::string> seen;
        for (const auto& [call_id, record] : records)
            if (record.poll_seen)
                seen.insert(call_id);
        return seen;
    });
}

void CallRegistry::dismiss(const std::string& call_id, std::size_t limit)
{
    dismissed_calls_.with([&](auto& dismissed) {
        // A call dismissed again keeps its place, so it still ages out behind newer ones.
        if (std::ranges::find(dismissed, call_id) == dismissed.end())
            dismissed.push_back(call_id);
        // Trims from the front, where the oldest are. With a limit of 2, dismissing c after a and
        // b leaves b and c; a limit of 0 leaves none.
        if (dismissed.size() > limit)
            dismissed.erase(dismissed.begin(),
                            dismissed.begin() + static_cast<std::ptrdiff_t>(dismissed.size() - limit));
    });
}

void CallRegistry::drop_dismissed(const std::string& call_id)
{
    dismissed_calls_.with([&](auto& dismissed) { std::erase(dismissed, call_id); });
}

bool CallRegistry::is_dismissed(const std::string& call_id) const
{
    return dismissed_calls_.with([&](const auto& dismissed) { return std::ranges::count(dismissed, call_id) > 0; });
}

std::vector<std::string> CallRegistry::dismissed_calls() const
{
    return dismissed_calls_.get();
}

void CallRegistry::open_conversation(const std::string& conversation_id)
{
    // A set, not a count: however often a conversation was opened, one close ends it.
    lifecycle_open_.with([&](auto& open) { open.insert(conversation_id); });
}

void CallRegistry::close_conversation(const std::string& conversation_id)
{
    lifecycle_open_.with([&](auto& open) { open.erase(conversation_id); });
}

bool CallRegistry::conversation_open(const std::string& conversation_id) const
{
    return lifecycle_open_.with([&](const auto& open) { return open.contains(conversation_id); });
}

std::set<std::string> CallRegistry::lifecycle_open() const
{
    return lifecycle_open_.get();
}

void CallRegistry::set_standby_popup(const std::string& label)
{
    standby_popup_.set(label);
}

std::optional<std::string> CallRegistry::take_standby_popup()
{
    // Read and cleared in one locked step, so two calls arriving together cannot both get the same
    // window; the second gets nothing.
    return standby_popup_.with([](auto& held) { return std::exchange(held, std::nullopt); });
}

std::optional<std::string> CallRegistry::standby_popup() const
{
    return standby_popup_.get();
}

}  // namespace quendal
