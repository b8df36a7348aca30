#pragma once

#include <expected>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "platform/desktop_notifications.h"

namespace quendal {

// The texts and kinds of the call notifications, in one place.
inline constexpr std::string_view kIncomingCallSummary = "Incoming call";
inline constexpr std::string_view kMissedCallSummary = "Missed call";
inline constexpr std::string_view kIncomingCallCategory = "call.incoming";
inline constexpr std::string_view kMissedCallCategory = "call.unanswered";
inline constexpr std::string_view kAnswerAction = "answer";
inline constexpr std::string_view kAnswerLabel = "Answer";
inline constexpr std::string_view kDeclineAction = "decline";
inline constexpr std::string_view kDeclineLabel = "Decline";
inline constexpr std::string_view kLookUpAction = "lookup";
inline constexpr std::string_view kLookUpLabel = "Look up";

// What a call notification says about the call; an empty part is left out.
struct CallNotice {
    std::string name;
    std::string number;
    // The contact's company, once the CRM lookup has answered.
    std::string company;
    // When the call came, as the user reads it; only a missed call shows it.
    std::string time;
};

// How the program presents itself on its notifications.
struct NotificationLook {
    std::string desktop_entry;
    std::string app_icon;
};

// The body of a call notification: one line for each part there is.
std::string call_notice_body(const CallNotice& notice, bool with_time);

// A ringing call: urgent (it stays while the call rings), silent (the popup rings), with Answer and
// Decline.
platform::Notification incoming_call_notification(const CallNotice& notice, const NotificationLook& look);
// A call nobody took: it stays in the list until the user closes it, with Look up.
platform::Notification missed_call_notification(const CallNotice& notice, const NotificationLook& look);

// The notifications of calls, by call id: the incoming call's (posted, its body updated, closed) and
// the missed calls'. A button pressed on one comes back as the call's id and the action's key.
// Under do not disturb no incoming call is posted; a missed call is, since the desktop keeps it in
// its list without a banner.
class CallNotifications {
public:
    using ActionHandler = std::function<void(const std::string& call_id, const std::string& action_key)>;

    CallNotifications(platform::DesktopNotifications& desktop, NotificationLook look);

    QCoro::Task<std::expected<void, std::string>> post_incoming(std::string call_id, CallNotice notice);
    QCoro::Task<std::expected<void, std::string>> update_incoming(std::string call_id, CallNotice notice);
    QCoro::Task<std::expected<void, std::string>> close_incoming(std::string call_id);
    QCoro::Task<std::expected<void, std::string>> post_missed(std::string call_id, CallNotice notice);

    void on_action(ActionHandler handler) { action_handler_ = std::move(handler); }

private:
    platform::DesktopNotifications& desktop_;
    NotificationLook look_;
    std::map<std::string, platform::NotificationId> incoming_;
    // Calls whose incoming notification is on its way; one closed meanwhile goes as soon as it is up.
    std::set<std::string> posting_;
    std::set<std::string> closed_while_posting_;
    std::map<std::string, CallNotice> updated_while_posting_;
    std::map<platform::NotificationId, std::string> call_of_;
    ActionHandler action_handler_;
};

}  // namespace quendal
