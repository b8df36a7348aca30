/*
 * Applies lifecycle frames to the popups, the call registry and the stream's tracker. Open and
 * update frames share one path, which creates the popup when its window is missing and otherwise
 * sends it the state and any change of party. A close frame ends the conversation first and then
 * lets the wrap-up setting decide when the popup goes. While a conversation stands open in the
 * registry, the calls list skips its entries, so the two sources do not both drive one popup.
 */
#include "calls/lifecycle.h"

#include <algorithm>
#include <optional>

#include "calldata/lookups.h"
#include "calls/call_alerts.h"
#include "calls/call_record.h"
#include "calls/call_records.h"
#include "calls/call_registry.h"
#include "calls/lifecycle_frame.h"
#include "calls/popup_close_rules.h"
#include "calls/popup_label.h"
#include "calls/popup_placement.h"
#include "calls/popup_windows.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/settings_file.h"
#include "core/tasks.h"
#include "platform/clock.h"
#include "platform/shell.h"

namespace quendal {

namespace {

// The window decides what happens, not the action: an "update" for a call without a window creates
// the popup, and an "open" for one that has it only updates it.
void open_or_update(AppHandle app, const LifecycleFrame& frame, StreamTracker& tracker, const std::string& token)
{
    const std::string call_id = call_id_text(frame.call_id);
    const std::string& conversation_id = frame.conversation_id;
    const std::string& state = frame.state;
    const std::string& name = frame.remote_name;
    const std::string& number = frame.remote_number;
    // Marked before the display filter, so a conversation whose popup is suppressed is kept from
    // the calls list as well.
    app.calls->open_conversation(conversation_id);

    const CallData call = lifecycle_call_data(frame, app.clock->unix_seconds());

    tracker.last_seen[call_id] = app.clock->unix_seconds();
    tracker.ext_to_call[conversation_id] = call_id;

    const std::string label = popup_label_for(*app.calls, call_id);
    if (!app.shell->has_window(label)) {
        if (!should_show_call(app, call_id, call.direction, number)) {
            write_log("LIFECYCLE " + frame.action + ": popup suppressed (dismissed or filtered by settings) conv=" +
                      conversation_id + " popup_id=" + call_id);
            return;
        }
        write_log("LIFECYCLE OPEN: creating popup conv=" + conversation_id + " popup_id=" + call_id);
        (void)create_call_popup(app, serialize_call_data(call), call_id);
        // Remembered at creation, so that a following update with the same name and number does
        // not count as a new party.
        tracker.last_party[call_id] = {name, number};
        if (!number.empty())
            spawn_integration_lookup(app, call_id, number, token, lookup_target(app), notify_contacts);
        if (call.direction != "outgoing")
            spawn_handoff_lookup(app, call_id, conversation_id, number, token, lookup_target(app));
        // The page starts from the record; no state event on this pass.
        return;
    }

    // Every state other than "answered" and "held" goes out as "ringing", an empty one included.
    CallStateUpdate update{
        .status = state == "answered" ? "answered"
                  : state == "held"   ? "held"
                                      : "ringing",
        .call_id = call_id,
        .xsi_call_id = frame.primary_call_id.empty() ? std::nullopt : std::optional(frame.primary_call_id),
    };
    const std::pair party{name, number};
    // A popup made from the calls list has no party here yet. The first frame then only records
    // one, with no party sent and no lookup started; a later frame that differs does both.
    if (const auto known = tracker.last_party.find(call_id); known == tracker.last_party.end()) {
        tracker.last_party[call_id] = party;
    } else if (known->second != party) {
        write_log("LIFECYCLE PARTY: popup_id=" + call_id + " now " + name + " <" + number + ">");
        update.remote_name = name;
        update.remote_number = number;
        known->second = party;
        // The contacts shown belong to the previous party.
        app.calls->lookups().pending_integration.with([&](auto& pending) { pending.erase(call_id); });
        // Without a number there is nothing to look up, yet the waiting answer for the old party
        // is gone all the same.
        if (!number.empty())
            spawn_integration_lookup(app, call_id, number, token, lookup_target(app), notify_contacts);
    }
    send_call_state_update(app, label, update);
}

void close_frame(AppHandle app, const std::string& conversation_id, std::int64_t id, StreamTracker& tracker)
{
    const std::string call_id = call_id_text(id);
    write_log("LIFECYCLE CLOSE: conv=" + conversation_id + " popup_id=" + call_id);
    // Runs whatever the wrap-up setting says, so the conversation and a dismissal of the call end
    // even when the popup stays.
    forget(app, call_id, ForgetReason::ConversationClosed, ForgetContext{.conversation_id = conversation_id});

    const std::int64_t wrap_up = current_settings(app.state->data_dir).wrap_up_seconds;
    tracker.wrap_up_seconds = wrap_up;
    // The tracker gets both forms: a setting of -1 is kept as -1 in the first field and as 0 here.
    tracker.wrap_up_clamped = std::max<std::int64_t>(wrap_up, 0);

    if (wrap_up == -1)
        return;  // kept until the user or a backstop closes it
    // Zero, and any negative value other than -1, passes by this branch and closes the popup at
    // once.
    if (wrap_up > 0) {
        forget(app, call_id, ForgetReason::WrapUpStarted, ForgetContext{.tracker = &tracker});
        // The label can still be looked up here, because the step above drops only the tracker's
        // knowledge and leaves the call's record alone.
        const std::string label = popup_label_for(*app.calls, call_id);
        spawn_task("wrap_up_close_task", wrap_up_close_task(app, call_id, label, wrap_up));
        return;
    }
    forget(app, call_id, ForgetReason::ClosedAtOnce, ForgetContext{.tracker = &tracker});
    // Follows the closing, so that the popups are placed anew after this one was told to go.
    restack_popups(app);
}

}  // namespace

void handle_lifecycle_frame(AppHandle app, const nlohmann::json& frame, StreamTracker& tracker,
                            const std::string& token)
{
    const auto read = read_lifecycle_frame(frame);
    // A frame that cannot be read is logged and changes nothing else.
    if (!read) {
        write_log("LIFECYCLE: " + read.error());
        return;
    }
    const std::string& action = read->action;
    const std::string& conversation_id = read->conversation_id;
    write_log("LIFECYCLE: action=" + action + " conv=" + conversation_id + " seq=" + std::to_string(read->seq) +
              " popup_id=" + call_id_text(read->call_id));

    if (action == "open" || action == "update")
        open_or_update(app, *read, tracker, token);
    else if (action == "close")
        close_frame(app, conversation_id, read->call_id, tracker);
    else
        write_log("LIFECYCLE: unknown action " + action + " conv=" + conversation_id);
}

}  // namespace quendal
