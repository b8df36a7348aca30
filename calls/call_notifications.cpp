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
    return n;
}

CallNotifications::CallNotifications(platform::DesktopNotifications& desktop, NotificationLook look)
    : desktop_(desktop), look_(std::move(look))
{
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
        call_of_.erase(call);
    });
}

QCoro::Task<std::expected<void, std::string>> CallNotifications::post_incoming(std::string call_id, CallNotice notice)
{
    if (incoming_.contains(call_id) || posting_.contains(call_id))
        co_return co_await update_incoming(call_id, notice);
    posting_.insert(call_id);
    if (co_await desktop_.do_not_disturb() == true) {
        posting_.erase(call_id);
        closed_while_posting_.erase(call_id);
        updated_while_posting_.erase(call_id);
        co_return std::expected<void, std::string>{};
    }
    const auto id = co_await desktop_.post(incoming_call_notification(notice, look_));
    posting_.erase(call_id);
    const auto updated = updated_while_posting_.extract(call_id);
    if (!id) {
        closed_while_posting_.erase(call_id);
        co_return std::unexpected(id.error());
    }
    call_of_[*id] = call_id;
    incoming_[call_id] = *id;
    if (closed_while_posting_.erase(call_id) > 0)
        co_return co_await close_incoming(call_id);
    if (!updated.empty())
        co_return co_await update_incoming(call_id, updated.mapped());
    co_return std::expected<void, std::string>{};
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
    const platform::NotificationId id = found->second;
    incoming_.erase(found);
    call_of_.erase(id);
    co_return co_await desktop_.close(id);
}

QCoro::Task<std::expected<void, std::string>> CallNotifications::post_missed(std::string call_id, CallNotice notice)
{
    const auto id = co_await desktop_.post(missed_call_notification(notice, look_));
    if (!id)
        co_return std::unexpected(id.error());
    call_of_[*id] = call_id;
    co_return std::expected<void, std::string>{};
}

}  // namespace quendal
