#pragma once

#include <cstdint>
#include <string>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "calls/call_notifications.h"
#include "core/app_handle.h"
#include "core/settings_file.h"

namespace quendal {

struct CallStateUpdate;

// How calls ring now: the user's "Ringing calls", or, when nothing was chosen, a popup with a
// notification beside it while a screen reader runs (a popup never takes the focus, so a screen
// reader never reads it) and a popup alone otherwise. Without desktop notifications every call rings
// with its popup alone, whatever was chosen: nothing else would show it. Never `Automatic`.
RingingCalls ringing_calls_now(AppHandle app);

// What a new call's popup brings besides its window.
struct NewCallAlert {
    // Whether the popup window comes on the screen; with "Notification only" an incoming call's popup
    // keeps the call's record in a window that is never shown.
    bool window_shown = true;
    // Whether an incoming notification is posted.
    bool notified = false;
    // An incoming call, followed for its notifications until it is forgotten.
    std::optional<RingingCall> call;
};

// What the popup of the call in `record` (the call's record as JSON text) brings, as calls ring now.
NewCallAlert plan_new_call(AppHandle app, const std::string& record);

// The call's popup was made in the window `label` as `alert` planned. A window kept off the screen
// whose notification cannot be shown (a missing or refusing notification service, or do not disturb)
// is shown after all, so that no call rings unseen.
void notify_new_call(AppHandle app, const std::string& call_id, const std::string& label, NewCallAlert alert);

// The CRM lookup answered for the call: the notification names the contact's company.
void notify_contacts(AppHandle app, const std::string& call_id, const nlohmann::json& contacts);

// A state went to the call's popup: a call that is no longer ringing was taken, and its incoming
// notification goes.
void notify_call_state(AppHandle app, const CallStateUpdate& update);

// The user dismissed the call's popup: the call is not missed, and its incoming notification goes.
void notify_dismissed(AppHandle app, const std::string& call_id);

// The call is forgotten: its incoming notification goes, and a call that rang and that the user never
// took is posted as missed when `may_be_missed`.
void notify_call_forgotten(AppHandle app, const std::string& call_id, bool may_be_missed);

// The notification's Answer and Decline: what the popup's buttons do, the same request to the
// telephony platform and the same popup change (answered, or closed and dismissed).
QCoro::Task<> answer_from_notification(AppHandle app, std::string call_id);
QCoro::Task<> decline_from_notification(AppHandle app, std::string call_id);

// The time of a call as a missed call's notification says it: the local hour and minute, "14:03".
std::string call_time_text(std::uint64_t unix_seconds);

// The company of the first contact of a CRM answer: its `company`, else its field named exactly
// "Company"; empty when there is none.
std::string contact_company(const nlohmann::json& contacts);

}  // namespace quendal
