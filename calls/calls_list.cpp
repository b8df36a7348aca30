/*
 * Walks one calls list and turns its entries into popup work: a call without a window gets one, a
 * call with a window gets its contacts and state changes. The stream's tracker is the memory
 * between lists: `last_seen` holds when a call was last listed, `last_states` the raw state
 * handled last. An entry passes the filters first and then takes either the creation or the update
 * path, never both in one pass.
 */
#include "calls/calls_list.h"

#include "calldata/lookups.h"
#include "calls/call_record.h"
#include "calls/call_records.h"
#include "calls/calls_list_entry.h"
#include "calls/popup_label.h"
#include "calls/popup_windows.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/shell.h"

namespace quendal {

void popups_from_calls(AppHandle app, const CallsList& calls, StreamTracker& tracker)
{
    const std::uint64_t now = app.clock->unix_seconds();

    for (const CallsListEntry& entry : calls.entries) {
        if (!entry.id)
            continue;
        const std::string call_id = call_id_text(*entry.id);

        const std::optional<std::string>& tracking_id = entry.tracking_id;
        // Calls the lifecycle frames opened are theirs to handle.
        if (tracking_id && app.calls->conversation_open(*tracking_id))
            continue;
        // Stands ahead of the display filter, so a call that gets no popup can still be found by
        // its tracking id.
        if (tracking_id)
            tracker.ext_to_call[*tracking_id] = call_id;
        if (!calls.synthesized)
            app.calls->mark_poll_seen(call_id);

        const std::string& direction = entry.direction;
        const std::string& number = entry.remote_number;
        if (!should_show_call(app, call_id, direction, number)) {
            // A dismissed call still listed has not ended: it stays fresh, so the close rules do not
            // take it for gone and forget the dismissal while the service still lists it.
            if (is_call_dismissed(app, call_id))
                tracker.last_seen[call_id] = now;
            continue;
        }

        // Must be read before the next line stamps the call, after which no call would look new.
        // Only the log line uses it.
        const bool is_new = !tracker.last_seen.contains(call_id);
        tracker.last_seen[call_id] = now;

        const std::string label = popup_label_for(*app.calls, call_id);
        if (!app.shell->has_window(label)) {
            write_log("POPUP CREATE: call_id=" + call_id + " direction=" + direction + " remote=" + number +
                      " new=" + (is_new ? "true" : "false"));
            std::string text;
            try {
                text = entry.object.dump();
            } catch (const nlohmann::json::exception&) {
                // Not UTF-8: the popup opens idle.
            }
            (void)create_call_popup(app, text, call_id);
            // A missing direction reads as "?", which counts as not outgoing, so the lookup starts
            // for it too.
            if (direction != "outgoing" && tracking_id)
                spawn_handoff_lookup(app, call_id, *tracking_id, number, session_token(app), lookup_target(app));
            if (!entry.contacts)
                write_log("POPUP " + call_id + ": integration data pending, will update on next frame");
            // Its first state event comes with the next list.
            continue;
        }

        if (entry.contacts)
            (void)app.shell->emit_to(
                label, "integration-update",
                nlohmann::json{
                    {"call_id", call_id}, {"integration", *entry.contacts}, {"default_links", entry.default_links}});
        const auto& state = entry.state;
        if (!state)
            continue;
        const auto known = tracker.last_states.find(call_id);
        const std::string previous = known == tracker.last_states.end() ? std::string() : known->second;
        if (previous == *state)
            continue;
        // Held followed by answered goes out as "resumed", but the tracker keeps the raw
        // "answered". The next list with "answered" then compares equal and sends nothing; with
        // "resumed" stored it would send "answered" again.
        const std::string emitted = previous == "held" && *state == "answered" ? "resumed" : *state;
        write_log("STATE: call=" + call_id + " " + previous + " -> " + *state + " (emit " + emitted + ")");
        tracker.last_states[call_id] = *state;
        send_call_state_update(app, label, CallStateUpdate{.status = emitted, .call_id = call_id});
    }
}

}  // namespace quendal
