#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calls/call_records.h"
#include "calls/stream_tracker.h"
#include "core/app_handle.h"

namespace quendal {

// One call as the program knows it, gathered from everything that follows it: its record (the popup
// window, the state sent to the popup, the close rules' clocks), the dismissed calls, the lookups and
// the stream's bookkeeping.
struct CallView {
    std::string call_id;
    std::optional<std::string> popup_label;         // the call's popup window, while it has one
    std::optional<std::string> call_state;          // the last state sent to the popup ("ringing", "answered", ...)
    std::optional<std::uint64_t> popup_created_at;  // Unix seconds
    std::optional<std::uint64_t> absent_since;      // first time the calls list missed it
    bool poll_seen = false;                         // a calls list confirmed it
    bool dismissed = false;
    bool integration_pending = false;  // a CRM answer waits for the popup
    bool handoff_pending = false;      // a hand-off note waits for the popup
    bool integration_inflight = false;
    bool handoff_inflight = false;
    // What the stream knows (only with a tracker).
    std::optional<std::uint64_t> last_seen;
    std::optional<std::string> last_state;                          // the calls list's raw state
    std::optional<std::pair<std::string, std::string>> last_party;  // (name, number)

    // Ringing: its popup shows and no other state has been sent to it yet.
    bool ringing() const;
    // In progress: answered, resumed or held.
    bool in_progress() const;
};

// Why a call, or part of it, is forgotten: each road that ends a call's popup names itself, and
// `forget` drops what that road lets go of.
enum class ForgetReason {
    Ended,               // the calls list stopped reporting it (the close sweep)
    HardTtl,             // unreported for an hour
    WrapUp,              // the wrap-up seconds after its end have passed
    MaxLifetime,         // its popup stood for four hours
    Orphan,              // missing from the service's calls list (the clean-up backstop)
    KeptPopupStale,      // unreported for a day while popups are kept: the popup stays, the bookkeeping goes
    ConversationClosed,  // a lifecycle "close": the conversation and its hand-off lookup end
    ClosedAtOnce,        // a lifecycle "close" without wrap-up: the popup closes now
    WrapUpStarted,       // a lifecycle "close" with wrap-up: the stream stops following it
    PopupHidden,         // the page asked to hide its popup (which closes the window itself)
    TestPopupClosed,     // the test popup's time is up (its window is closed by its own task)
};

// What a road knows beyond the call id.
struct ForgetContext {
    std::optional<std::string> label;            // the popup window, when the road knows it better
    StreamTracker* tracker = nullptr;            // the stream's bookkeeping, on the stream's roads
    std::optional<std::string> conversation_id;  // the lifecycle conversation that ended
    bool lifecycle_linked = false;               // the ended call's conversation came through lifecycle frames
};

// The one place a call is forgotten: every close road calls it with its reason. Closes the popup
// window where the reason does (a window already gone is skipped). Never fails.
void forget(AppHandle app, const std::string& call_id, ForgetReason why, const ForgetContext& context = {});

// Everything known of one call; nothing when the program knows nothing of it.
std::optional<CallView> find_call(AppHandle app, const std::string& call_id, const StreamTracker* tracker = nullptr);

// The calls whose popup shows and that are still ringing, the newest popup first (calls shown in the
// same second: the higher call id first).
std::vector<CallView> ringing_calls(AppHandle app);

// The call the user is on: the newest call in progress, one that is talking before one on hold.
std::optional<CallView> active_call(AppHandle app);

// The call a popup window shows.
std::optional<std::string> call_of_popup(AppHandle app, const std::string& label);

}  // namespace quendal
