/*
 * Keeps desktop notifications in step with ringing calls and carries out their Answer and Decline
 * buttons. A new call is planned from its JSON record and then tracked in `app.notifications`;
 * contact results, state changes, dismissal and the call's end find it there by call id and do
 * nothing when it is absent. The shared `taken` flag marks a call already dealt with, which keeps
 * it from being reported as missed. Posting, updating and closing run as spawned tasks, so the
 * notify functions do not wait for them. With `app.notifications` null, no notification work is
 * done.
 */
#include "calls/call_alerts.h"

#include <QDateTime>

#include "calldata/xsi_call_actions.h"
#include "calls/call_record.h"
#include "calls/call_state_commands.h"
#include "calls/popup_label.h"
#include "calls/popup_windows.h"
#include "core/app_state.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "core/tasks.h"
#include "platform/clock.h"
#include "platform/outside_json.h"
#include "platform/shell.h"

namespace quendal {

namespace {

using nlohmann::json;

constexpr const char* kActionTag = "NOTIFICATION ACTION: ";

// An id of the record as the popup sends it: a text as it is, a number in decimal.
std::string id_text(const json& record, std::string_view key)
{
    const json* value = json_field(record, key);
    if (value == nullptr)
        return {};
    if (value->is_string())
        return value->get<std::string>();
    // 42 becomes "42"; other kinds, such as 4.5 or true, give an empty id.
    if (value->is_number_integer())
        return value->dump();
    return {};
}

// Missing fields become empty texts. `rang_at` is left for `notify_new_call`, which sets it when
// tracking begins.
RingingCall ringing_call_of(const json& record)
{
    RingingCall call;
    call.notice.name = string_field(record, "remote_name").value_or("");
    call.notice.number = string_field(record, "remote_number").value_or("");
    if (const json* contacts = json_field(record, "integration"))
        call.notice.company = contact_company(*contacts);
    call.ext_tracking_id = id_text(record, "ext_tracking_id");
    call.xsi_call_id = id_text(record, "xsi_call_id");
    return call;
}

// An empty id means unknown, so the request carries none instead of an empty text.
std::optional<std::string> given(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional(text);
}

// What the popup's button sends for this call.
XsiActionRequest action_request(const std::string& action, const RingingCall& call)
{
    // Answer and decline, the two actions sent from here, name neither a transfer source nor a
    // device.
    return XsiActionRequest{.action = action,
                            .remote_number = call.notice.number,
                            .transfer_from = std::nullopt,
                            .answer_device = std::nullopt,
                            .ext_tracking_id = given(call.ext_tracking_id),
                            .xsi_call_id = given(call.xsi_call_id)};
}

// The parameters are copies because the spawned task can go on after its caller has returned.
// `call_id` is needed again after the await, so it is not moved into the call as in the tasks
// below.
QCoro::Task<> post_incoming_task(AppHandle app, std::string call_id, CallNotice notice, std::string label,
                                 bool window_shown)
{
    const auto posted = co_await app.notifications->post_incoming(call_id, std::move(notice));
    if (window_shown || (posted && *posted))
        co_return;
    // The call is still ringing and nothing shows it: its popup does.
    if (app.notifications->tracked(call_id) == nullptr || !app.shell->has_window(label))
        co_return;
    // Reached only when, after the await, the call is still tracked and its window still exists;
    // either may have gone in the meantime.
    write_log("NOTIFICATION: call_id=" + call_id + " could not be notified, its popup shows instead");
    (void)app.shell->show(label);
}

QCoro::Task<> update_incoming_task(CallNotifications* notifications, std::string call_id, CallNotice notice)
{
    (void)co_await notifications->update_incoming(std::move(call_id), std::move(notice));
}

QCoro::Task<> close_incoming_task(CallNotifications* notifications, std::string call_id)
{
    (void)co_await notifications->close_incoming(std::move(call_id));
}

QCoro::Task<> post_missed_task(CallNotifications* notifications, std::string call_id, CallNotice notice)
{
    (void)co_await notifications->post_missed(std::move(call_id), std::move(notice));
}

void close_incoming(AppHandle app, const std::string& call_id)
{
    spawn_task("close incoming call notification", close_incoming_task(app.notifications, call_id));
}

// The call a notification's button acts on, taken by the user; none when it no longer rings.
std::optional<RingingCall> take_call(AppHandle app, const std::string& call_id, const std::string& action)
{
    RingingCall* call = app.notifications ? app.notifications->tracked(call_id) : nullptr;
    if (call == nullptr) {
        write_log(kActionTag + action + " for call_id=" + call_id + ", which no longer rings");
        return std::nullopt;
    }
    // Set before the action is sent, so a call that ends while the request is under way is not
    // reported as missed. The caller gets a copy, as the tracked entry may be gone after its
    // awaits.
    call->taken = true;
    return *call;
}

}  // namespace

RingingCalls ringing_calls_now(AppHandle app)
{
    // Without notifications the popup is the only alert left, whatever the setting says.
    if (app.notifications == nullptr)
        return RingingCalls::Popup;
    const RingingCalls chosen = current_settings(app.state->data_dir).ringing_calls;
    if (chosen != RingingCalls::Automatic)
        return chosen;
    // The popup stays in both cases; a running screen reader only adds the notification.
    return app.notifications->screen_reader_running() ? RingingCalls::PopupAndNotification : RingingCalls::Popup;
}

NewCallAlert plan_new_call(AppHandle app, const std::string& record)
{
    if (app.notifications == nullptr)
        return {};
    const json call = parse_outside_json(record);
    // An outgoing call is the user's own: it does not ring.
    if (!call.is_object() || string_field(call, "direction") == "outgoing")
        return {};
    const RingingCalls ringing = ringing_calls_now(app);
    // The call is filled in even for `Popup`, where no ringing notification is posted: tracking it
    // is what later allows a missed-call notice.
    return NewCallAlert{.window_shown = ringing != RingingCalls::NotificationOnly,
                        .notified = ringing != RingingCalls::Popup,
                        .call = ringing_call_of(call)};
}

void notify_new_call(AppHandle app, const std::string& call_id, const std::string& label, NewCallAlert alert)
{
    if (!alert.call || app.notifications == nullptr)
        return;
    alert.call->rang_at = app.clock->unix_seconds();
    // Copied before the move below empties the plan's call. Tracking must come before posting,
    // because the posting task looks the call up when its notification fails.
    const CallNotice notice = alert.call->notice;
    app.notifications->track(call_id, std::move(*alert.call));
    if (alert.notified)
        spawn_task("incoming call notification", post_incoming_task(app, call_id, notice, label, alert.window_shown));
}

void notify_contacts(AppHandle app, const std::string& call_id, const json& contacts)
{
    RingingCall* call = app.notifications ? app.notifications->tracked(call_id) : nullptr;
    const std::string company = contact_company(contacts);
    // An empty or unchanged company would alter nothing on screen, so no update is sent.
    if (call == nullptr || company.empty() || company == call->notice.company)
        return;
    // Stored in the tracked call as well, so a later missed-call notice shows it too.
    call->notice.company = company;
    spawn_task("incoming call notification update", update_incoming_task(app.notifications, call_id, call->notice));
}

void notify_call_state(AppHandle app, const CallStateUpdate& update)
{
    RingingCall* call = app.notifications ? app.notifications->tracked(update.call_id) : nullptr;
    if (call == nullptr)
        return;
    // The id and the remote party are stored before the ringing test, so the buttons and a
    // missed-call notice use the latest values.
    if (update.xsi_call_id)
        call->xsi_call_id = *update.xsi_call_id;
    if (update.remote_number) {
        // A new number without a name clears the old name, which belonged to the previous number.
        call->notice.name = update.remote_name.value_or("");
        call->notice.number = *update.remote_number;
    }
    // The first status other than "ringing" closes the notification; `taken` then stops later
    // updates from closing it again.
    if (update.status == "ringing" || call->taken)
        return;
    call->taken = true;
    close_incoming(app, update.call_id);
}

void notify_dismissed(AppHandle app, const std::string& call_id)
{
    RingingCall* call = app.notifications ? app.notifications->tracked(call_id) : nullptr;
    if (call == nullptr)
        return;
    // A call the user dismissed may go on ringing, but it is no longer reported as missed.
    call->taken = true;
    close_incoming(app, call_id);
}

void notify_call_forgotten(AppHandle app, const std::string& call_id, bool may_be_missed)
{
    if (app.notifications == nullptr)
        return;
    // Gives nothing for a call that was not tracked, such as an outgoing one, which therefore
    // never becomes a missed call.
    const auto call = app.notifications->forget_call(call_id);
    if (!call)
        return;
    // The ringing notification is closed whether or not a missed one follows.
    close_incoming(app, call_id);
    if (call->taken || !may_be_missed)
        return;
    CallNotice notice = call->notice;
    // Shows when ringing began, not when it stopped: a call from 14:59 that gives up at 15:00
    // reads "14:59".
    notice.time = call_time_text(call->rang_at);
    write_log("NOTIFICATION: missed call call_id=" + call_id);
    spawn_task("missed call notification", post_missed_task(app.notifications, call_id, std::move(notice)));
}

QCoro::Task<> answer_from_notification(AppHandle app, std::string call_id)
{
    const auto call = take_call(app, call_id, "answer");
    if (!call)
        co_return;
    write_log(std::string(kActionTag) + "BTN_ANSWER: call=" + call_id + " remote=" + call->notice.number);
    close_incoming(app, call_id);
    const auto done = co_await xsi_call_action(app, action_request("answer", *call));
    // On failure the popup gets no "answered" state, since the call was not picked up through this
    // request.
    if (!done) {
        write_log(std::string(kActionTag) + "BTN_ANSWER: XSI error - " + done.error());
        co_return;
    }
    write_log(std::string(kActionTag) + "BTN_ANSWER: XSI success");
    // The popup shows the call answered, as after its own Answer button.
    const std::string label = popup_label_for(*app.calls, call_id);
    // Checked after the await, as the popup may have been closed while the request was under way.
    if (app.shell->has_window(label))
        send_call_state_update(
            app, label,
            CallStateUpdate{.status = "answered", .call_id = call_id, .xsi_call_id = given(call->xsi_call_id)});
}

QCoro::Task<> decline_from_notification(AppHandle app, std::string call_id)
{
    const auto call = take_call(app, call_id, "decline");
    if (!call)
        co_return;
    write_log(std::string(kActionTag) + "BTN_DECLINE: call=" + call_id + " remote=" + call->notice.number);
    // As the popup's Decline: the popup is dismissed and closed at once, then the call declined.
    dismiss_call(app, call_id);
    (void)co_await hide_popup(app, call_id);
    // Uses the copy from `take_call`, which does not depend on what dismissing and closing did to
    // the tracked call.
    const auto done = co_await xsi_call_action(app, action_request("decline", *call));
    if (!done)
        write_log(std::string(kActionTag) + "BTN_DECLINE: error - " + done.error());
}

std::string call_time_text(std::uint64_t unix_seconds)
{
    // In the user's time zone on a 24-hour clock with leading zeros, as in "09:05".
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(unix_seconds))
        .toLocalTime()
        .toString(QStringLiteral("HH:mm"))
        .toStdString();
}

std::string contact_company(const json& contacts)
{
    // Only the first contact counts; a company held by a later one is not looked at.
    if (!contacts.is_array() || contacts.empty() || !contacts.front().is_object())
        return {};
    const json& contact = contacts.front();
    // The contact's own company wins; when it is missing or empty, the list in "fields" is
    // searched.
    if (auto company = string_field(contact, "company"); company && !company->empty())
        return *company;
    const json* fields = json_field(contact, "fields");
    if (fields == nullptr || !fields->is_array())
        return {};
    for (const json& field : *fields) {
        if (!field.is_object() || string_field(field, "name") != "Company")
            continue;
        // An empty value does not end the search: with two "Company" fields holding "" and
        // "Example", the result is "Example".
        if (auto value = string_field(field, "value"); value && !value->empty())
            return *value;
    }
    return {};
}

}  // namespace quendal
