/*
 * Builds the notifications for ringing and missed calls and keeps track of which desktop
 * notification belongs to which call. call_of_ leads from a notification id to its call, so button
 * presses and closings can be traced back; incoming_ and missed_ lead from the call to its
 * notification. Posting suspends, so an update or close that arrives before the id is known is
 * parked and carried out by post_incoming once the desktop has answered. The tracked calls and the
 * missed count do not depend on a notification being up.
 */
#include "calls/call_notifications.h"

namespace quendal {

namespace {

std::string text(std::string_view view)
{
    return std::string(view);
}

platform::Notification call_notification(const NotificationLook& look)
{
    platform::Notification n;
    n.desktop_entry = look.desktop_entry;
    n.app_icon = look.app_icon;
    return n;
}

}  // namespace

// Joins name, number, company and time in that order, with a line break only between parts that
// are there. Name "Reception", number "200", no company and time "14:03" give three lines with the
// time and two without it; no parts give an empty body.
std::string call_notice_body(const CallNotice& notice, bool with_time)
{
    std::string body;
    for (const std::string* part : {&notice.name, &notice.number, &notice.company}) {
        if (part->empty())
            continue;
        if (!body.empty())
            body += '\n';
        body += *part;
    }
    if (with_time && !notice.time.empty())
        body += (body.empty() ? "" : "\n") + notice.time;
    return body;
}

platform::Notification incoming_call_notification(const CallNotice& notice, const NotificationLook& look)
{
    platform::Notification n = call_notification(look);
    n.summary = text(kIncomingCallSummary);
    n.body = call_notice_body(notice, false);
    n.category = text(kIncomingCallCategory);
    n.urgency = platform::NotificationUrgency::Critical;
    n.suppress_sound = true;
    n.stays = true;
    n.actions = {{text(kAnswerAction), text(kAnswerLabel)}, {text(kDeclineAction), text(kDeclineLabel)}};
    return n;
}

platform::Notification missed_call_notification(const CallNotice& notice, const NotificationLook& look)
{
    platform::Notification n = call_notification(look);
    n.summary = text(kMissedCallSummary);
    n.body = call_notice_body(notice, true);
    n.category = text(kMissedCallCategory);
    n.urgency = platform::NotificationUrgency::Normal;
    n.stays = true;
    n.actions = {{text(kLookUpAction), text(kLookUpLabel)}};
    if (!notice.number.empty())
        n.actions.push_back({text(kCallBackAction), text(kCallBackLabel)});
    return n;
}

CallNotifications::CallNotifications(platform::DesktopNotifications& desktop, NotificationLook look)
    : desktop_(desktop), look_(std::move(look))
{
    // Both handlers keep this object's address, so it must stay in place as long as the desktop
    // can call them.
    desktop_.on_action([this](platform::NotificationId id, const std::string& key) {
        const auto call = call_of_.find(id);
        if (call != call_of_.end() && action_handler_)
            action_handler_(call->second, key);
    });
    desktop_.on_closed([this](platform::NotificationId id) {
        const auto call = call_of_.find(id);
        if (call == call_of_.end())
            return;
        const auto incoming = incoming_.find(call->second);
        if (incoming != incoming_.end() && incoming->second == id)
            incoming_.erase(incoming);
        // The ids are compared because a second post_missed for the call may have stored a newer
        // one, which the closing of the old notification must not remove.
        const auto missed = missed_.find(call->second);
        if (missed != missed_.end() && missed->second.first == id)
            missed_.erase(missed);
        // Erased last, because the lookups above read the call id out of this entry.
        call_of_.erase(call);
    });
}

QCoro::Task<std::expected<bool, std::string>> CallNotifications::post_incoming(std::string call_id, CallNotice notice)
{
    if (incoming_.contains(call_id) || posting_.contains(call_id)) {
        const auto updated = co_await update_incoming(call_id, notice);
        if (!updated)
            co_return std::unexpected(updated.error());
        co_return true;
    }
    // Marked before the first suspension, so that an update or close coming from here on sees a
    // post under way.
    posting_.insert(call_id);
    // Only a plain true holds the post back. Parked requests are dropped too, or they would act on
    // a later post of the same call.
    if (co_await desktop_.do_not_disturb() == true) {
        posting_.erase(call_id);
        closed_while_posting_.erase(call_id);
        updated_while_posting_.erase(call_id);
        co_return false;
    }
    const auto id = co_await desktop_.post(incoming_call_notification(notice, look_));
    // Unmarked before the follow-up below, since close_incoming and update_incoming would
    // otherwise just park the request again.
    posting_.erase(call_id);
    const auto updated = updated_while_posting_.extract(call_id);
    if (!id) {
        closed_while_posting_.erase(call_id);
        co_return std::unexpected(id.error());
    }
    call_of_[*id] = call_id;
    incoming_[call_id] = *id;
    std::expected<void, std::string> after{};
    // A close wins over an update, whose notice is then dropped unused. An error from here on
    // concerns the follow-up; the notification itself did go up.
    if (closed_while_posting_.erase(call_id) > 0)
        after = co_await close_incoming(call_id);
    else if (!updated.empty())
        after = co_await update_incoming(call_id, updated.mapped());
    if (!after)
        co_return std::unexpected(after.error());
    co_return true;
}

QCoro::Task<std::expected<void, std::string>> CallNotifications::update_incoming(std::string call_id, CallNotice notice)
{
    if (posting_.contains(call_id)) {
        updated_while_posting_.insert_or_assign(call_id, std::move(notice));
        co_return std::expected<void, std::string>{};
    }
    const auto found = incoming_.find(call_id);
    if (found == incoming_.end())
        co_return std::expected<void, std::string>{};
    co_return co_await desktop_.replace(found->second, incoming_call_notification(notice, look_));
}

QCoro::Task<std::expected<void, std::string>> CallNotifications::close_incoming(std::string call_id)
{
    if (posting_.contains(call_id)) {
        closed_while_posting_.insert(call_id);
        co_return std::expected<void, std::string>{};
    }
    const auto found = incoming_.find(call_id);
    if (found == incoming_.end())
        co_return std::expected<void, std::string>{};
    // Both entries go before the desktop is asked, so its closed signal finds nothing left to do.
    // They stay gone even if the desktop reports an error.
    const platform::NotificationId id = found->second;
    incoming_.erase(found);
    call_of_.erase(id);
    co_return co_await desktop_.close(id);
}

QCoro::Task<std::expected<void, std::string>> CallNotifications::post_missed(std::string call_id, CallNotice notice)
{
    // Counted whether or not the desktop shows it: the tray says it all the same.
    count_missed(missed_since_seen_ + 1);
    const auto id = co_await desktop_.post(missed_call_notification(notice, look_));
    if (!id)
        co_return std::unexpected(id.error());
    call_of_[*id] = call_id;
    missed_.insert_or_assign(call_id, std::pair{*id, std::move(notice)});
    co_return std::expected<void, std::string>{};
}

RingingCall* CallNotifications::tracked(const std::string& call_id)
{
    const auto found = ringing_.find(call_id);
    return found == ringing_.end() ? nullptr : &found->second;
}

std::optional<RingingCall> CallNotifications::forget_call(const std::string& call_id)
{
    auto node = ringing_.extract(call_id);
    if (node.empty())
        return std::nullopt;
    return std::move(node.mapped());
}

std::optional<CallNotice> CallNotifications::missed_call(const std::string& call_id) const
{
    const auto found = missed_.find(call_id);
    if (found == missed_.end())
        return std::nullopt;
    return found->second.second;
}

void CallNotifications::missed_seen()
{
    // With nothing to clear the handler is not called, so repeated looks cost no update.
    if (missed_since_seen_ != 0)
        count_missed(0);
}

void CallNotifications::count_missed(std::size_t count)
{
    missed_since_seen_ = count;
    if (missed_count_handler_)
        missed_count_handler_(count);
}

}  // namespace quendal
