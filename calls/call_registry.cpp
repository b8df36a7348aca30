#include "calls/call_registry.h"

#include <algorithm>
#include <vector>

#include "calldata/lookups.h"
#include "calls/call_alerts.h"
#include "calls/call_records.h"
#include "calls/popup_label.h"
#include "platform/shell.h"

namespace quendal {

namespace {

// The parts of a call that a road may let go of.
enum class Part {
    Popup,               // the record's `popup_label` and `popup_created_at`
    PollSeen,            // the record's `poll_seen`
    Lookups,             // every buffered lookup answer and the hand-off lookup's mark
    IntegrationAnswer,   // `pending_integration`
    HandoffLookup,       // `pending_handoff`, `handoff_inflight`
    AbsentSince,         // the record's `absent_since`
    Dismissed,           // the call among the dismissed calls
    LinkedConversation,  // the ended call's open conversation, found through the tracker
    Conversation,        // the closed open conversation
    Window,              // the popup window itself
    Tracker,             // what the stream's tracker knows of it
    State,               // the record's `call_state`
};

// What each road lets go of. The roads differ on purpose: a call closed by a lifecycle frame stays
// dismissed for the calls list that may still report it, and a popup kept for the user keeps its
// window. Whatever drops the popup drops its creation time with it, so the four-hour rule's clock
// does not outlive the call. The parts go in this order.
std::vector<Part> parts_of(ForgetReason why)
{
    using enum Part;
    switch (why) {
        case ForgetReason::Ended:
            return {Popup, PollSeen, Lookups, Dismissed, LinkedConversation, Window, Tracker, State};
        case ForgetReason::HardTtl:
            return {Popup, PollSeen, Lookups, AbsentSince, Dismissed, Window, Tracker, State};
        case ForgetReason::WrapUp:
        case ForgetReason::Orphan:
            return {Popup, PollSeen, Lookups, AbsentSince, Dismissed, Window, State};
        case ForgetReason::MaxLifetime:
            return {Popup, PollSeen, Lookups, AbsentSince, Window, State};
        case ForgetReason::KeptPopupStale:
            return {Tracker, State};
        case ForgetReason::ConversationClosed:
            return {Conversation, Dismissed, HandoffLookup};
        case ForgetReason::ClosedAtOnce:
            return {Popup, PollSeen, IntegrationAnswer, Window, Tracker};
        case ForgetReason::WrapUpStarted:
            return {Tracker};
        case ForgetReason::PopupHidden:
        case ForgetReason::TestPopupClosed:
            // These roads close the window themselves: they report what came of it.
            return {Popup};
    }
    return {};
}

// Whether the road ends the call for the user; the two that only hand it on to a later road do not.
bool ends_call(ForgetReason why)
{
    return why != ForgetReason::KeptPopupStale && why != ForgetReason::WrapUpStarted;
}

// A call whose popup the user closed was seen; the health check's test call was never a call.
bool may_be_missed(ForgetReason why)
{
    return why != ForgetReason::PopupHidden && why != ForgetReason::TestPopupClosed;
}

void forget_linked_conversation(CallRegistry& calls, const StreamTracker& tracker, const std::string& call_id)
{
    // The conversation is over: its calls-list entries are no longer left to the lifecycle frames.
    const auto it = std::find_if(tracker.ext_to_call.begin(), tracker.ext_to_call.end(),
                                 [&](const auto& entry) { return entry.second == call_id; });
    if (it != tracker.ext_to_call.end())
        calls.close_conversation(it->first);
}

void forget_part(AppHandle app, Part part, const std::string& call_id, const std::string& window,
                 const ForgetContext& context)
{
    CallRegistry& calls = *app.calls;
    switch (part) {
        case Part::Popup:
            calls.drop_popup(call_id);
            return;
        case Part::PollSeen:
            calls.drop_poll_seen(call_id);
            return;
        case Part::Lookups:
            // Kept, the answers would pile up for the life of the process.
            forget_call_lookups(calls.lookups(), call_id);
            return;
        case Part::IntegrationAnswer:
            calls.lookups().pending_integration.with([&](auto& pending) { pending.erase(call_id); });
            return;
        case Part::HandoffLookup:
            calls.lookups().pending_handoff.with([&](auto& pending) { pending.erase(call_id); });
            calls.lookups().handoff_inflight.with([&](auto& inflight) { inflight.erase(call_id); });
            return;
        case Part::AbsentSince:
            calls.drop_absent_since(call_id);
            return;
        case Part::Dismissed:
            calls.drop_dismissed(call_id);
            return;
        case Part::LinkedConversation:
            if (context.lifecycle_linked && context.tracker)
                forget_linked_conversation(calls, *context.tracker, call_id);
            return;
        case Part::Conversation:
            if (context.conversation_id)
                calls.close_conversation(*context.conversation_id);
            return;
        case Part::Window:
            if (app.shell->has_window(window))
                (void)app.shell->close(window);
            return;
        case Part::Tracker:
            if (context.tracker)
                forget_call(*context.tracker, call_id);
            return;
        case Part::State:
            calls.drop_call_state(call_id);
            return;
    }
}

template <class Map>
auto value_in(const Map& map, const std::string& key) -> std::optional<typename Map::mapped_type>
{
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

// Whether anything at all is known of the call.
bool known(const CallView& call)
{
    return call.popup_label || call.call_state || call.popup_created_at || call.absent_since || call.poll_seen ||
           call.dismissed || call.integration_pending || call.handoff_pending || call.integration_inflight ||
           call.handoff_inflight || call.last_seen || call.last_state || call.last_party;
}

// Newest popup first; in the same second the higher call id (the later call) first.
bool newer(const CallView& a, const CallView& b)
{
    const std::uint64_t at = a.popup_created_at.value_or(0);
    const std::uint64_t bt = b.popup_created_at.value_or(0);
    if (at != bt)
        return at > bt;
    if (a.call_id.size() != b.call_id.size())
        return a.call_id.size() > b.call_id.size();
    return a.call_id > b.call_id;
}

std::vector<CallView> calls_with_popups(AppHandle app)
{
    const auto labels = app.calls->popup_labels();
    std::vector<CallView> calls;
    for (const auto& [call_id, label] : labels)
        if (auto call = find_call(app, call_id))
            calls.push_back(std::move(*call));
    std::ranges::sort(calls, newer);
    return calls;
}

}  // namespace

bool CallView::ringing() const
{
    return popup_label && (!call_state || *call_state == "ringing");
}

bool CallView::in_progress() const
{
    return call_state && (*call_state == "answered" || *call_state == "resumed" || *call_state == "held");
}

void forget(AppHandle app, const std::string& call_id, ForgetReason why, const ForgetContext& context)
{
    if (ends_call(why))
        notify_call_forgotten(app, call_id, may_be_missed(why));
    const std::string window = context.label ? *context.label : popup_label_for(*app.calls, call_id);
    for (Part part : parts_of(why))
        forget_part(app, part, call_id, window, context);
}

std::optional<CallView> find_call(AppHandle app, const std::string& call_id, const StreamTracker* tracker)
{
    const CallRegistry& calls = *app.calls;
    CallView call{.call_id = call_id};
    if (const auto record = calls.record(call_id)) {
        call.popup_label = record->popup_label;
        call.call_state = record->call_state;
        call.popup_created_at = record->popup_created_at;
        call.absent_since = record->absent_since;
        call.poll_seen = record->poll_seen;
    }
    call.dismissed = calls.is_dismissed(call_id);
    const LookupBuffers& lookups = calls.lookups();
    call.integration_pending = lookups.pending_integration.with([&](const auto& m) { return m.contains(call_id); });
    call.handoff_pending = lookups.pending_handoff.with([&](const auto& m) { return m.contains(call_id); });
    call.integration_inflight = lookups.integration_inflight.with([&](const auto& s) { return s.contains(call_id); });
    call.handoff_inflight = lookups.handoff_inflight.with([&](const auto& s) { return s.contains(call_id); });
    if (tracker) {
        call.last_seen = value_in(tracker->last_seen, call_id);
        call.last_state = value_in(tracker->last_states, call_id);
        call.last_party = value_in(tracker->last_party, call_id);
    }
    if (!known(call))
        return std::nullopt;
    return call;
}

std::vector<CallView> ringing_calls(AppHandle app)
{
    auto calls = calls_with_popups(app);
    std::erase_if(calls, [](const CallView& call) { return !call.ringing(); });
    return calls;
}

std::optional<CallView> active_call(AppHandle app)
{
    std::optional<CallView> held;
    for (auto& call : calls_with_popups(app)) {
        if (!call.in_progress())
            continue;
        if (*call.call_state != "held")
            return std::move(call);
        if (!held)
            held = std::move(call);
    }
    return held;
}

std::optional<std::string> call_of_popup(AppHandle app, const std::string& label)
{
    return app.calls->call_of_popup(label);
}

}  // namespace quendal
