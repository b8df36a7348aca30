#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "platform/desktop_notifications.h"
#include "platform/screen_reader_status.h"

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
inline constexpr std::string_view kCallBackAction = "call_back";
inline constexpr std::string_view kCallBackLabel = "Call back";

// What a call notification says about the call; an empty part is left out.
struct CallNotice {
    std::string name;
    std::string number;
    // The contact's company, once the CRM lookup has answered.
    std::string company;
    // When the call came, as the user reads it; only a missed call shows it.
    std::string time;
};

// What the program keeps of an incoming call whose popup rang, until the call is forgotten: what its
// notifications say, what its Answer and Decline send, and whether the user took it.
struct RingingCall {
    CallNotice notice;
    std::string ext_tracking_id;
    std::string xsi_call_id;
    // When the popup came (Unix seconds), for the missed call's time.
    std::uint64_t rang_at = 0;
    // Answered (here or on a phone), declined or dismissed by the user: such a call is not missed.
    bool taken = false;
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
// A call nobody took: it stays in the list until the user closes it, with Look up and, when its
// number is known, Call back.
platform::Notification missed_call_notification(const CallNotice& notice, const NotificationLook& look);

// The notifications of calls, by call id: the incoming call's (posted, its body updated, closed) and
// the missed calls'. A button pressed on one comes back as the call's id and the action's key.
// Under do not disturb no incoming call is posted; a missed call is, since the desktop keeps it in
// its list without a banner.
class CallNotifications {
public:
    using ActionHandler = std::function<void(const std::string& call_id, const std::string& action_key)>;

    CallNotifications(platform::DesktopNotifications& desktop, NotificationLook look);

    // True when the desktop shows it, false when do not disturb held it back.
    QCoro::Task<std::expected<bool, std::string>> post_incoming(std::string call_id, CallNotice notice);
    QCoro::Task<std::expected<void, std::string>> update_incoming(std::string call_id, CallNotice notice);
    QCoro::Task<std::expected<void, std::string>> close_incoming(std::string call_id);
    QCoro::Task<std::expected<void, std::string>> post_missed(std::string call_id, CallNotice notice);

    void on_action(ActionHandler handler) { action_handler_ = std::move(handler); }

    // The calls that rang with a popup, by call id; `forget_call` drops one when the call is forgotten.
    void track(const std::string& call_id, RingingCall call) { ringing_.insert_or_assign(call_id, std::move(call)); }
    RingingCall* tracked(const std::string& call_id);
    std::optional<RingingCall> forget_call(const std::string& call_id);

    // What a missed call's notification says, while it stands.
    std::optional<CallNotice> missed_call(const std::string& call_id) const;
    // The calls missed since the user last looked (opened the tray menu), and the user looking.
    std::size_t missed_since_seen() const { return missed_since_seen_; }
    void missed_seen();
    void on_missed_count(std::function<void(std::size_t count)> handler) { missed_count_handler_ = std::move(handler); }

    // Whether a screen reader runs, as `status` follows it; false without one.
    void follow_screen_reader(const platform::ScreenReaderStatus* status) { screen_reader_ = status; }
    bool screen_reader_running() const { return screen_reader_ && screen_reader_->enabled(); }

private:
    void count_missed(std::size_t count);

    platform::DesktopNotifications& desktop_;
    NotificationLook look_;
    std::map<std::string, platform::NotificationId> incoming_;
    // Calls whose incoming notification is on its way; one closed meanwhile goes as soon as it is up.
    std::set<std::string> posting_;
    std::set<std::string> closed_while_posting_;
    std::map<std::string, CallNotice> updated_while_posting_;
    std::map<platform::NotificationId, std::string> call_of_;
    ActionHandler action_handler_;
    std::map<std::string, RingingCall> ringing_;
    std::map<std::string, std::pair<platform::NotificationId, CallNotice>> missed_;
    std::size_t missed_since_seen_ = 0;
    std::function<void(std::size_t)> missed_count_handler_;
    const platform::ScreenReaderStatus* screen_reader_ = nullptr;
};

}  // namespace quendal
