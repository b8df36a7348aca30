#include "app/call_notification_actions.h"

#include <QDBusConnection>

#include "app/dial_link.h"
#include "app/panels.h"
#include "app/tray.h"
#include "calls/call_alerts.h"
#include "calls/call_notifications.h"
#include "context/build_settings.h"
#include "context/identity.h"
#include "core/local_log.h"
#include "core/tasks.h"
#include "platform/linux/dbus_desktop_notifications.h"
#include "platform/linux/dbus_screen_reader_status.h"

namespace quendal {

namespace {

QCoro::Task<> look_up_task(AppHandle app, std::string number)
{
    if (auto shown = co_await show_lookup_for(app, std::move(number)); !shown)
        write_log("PANEL: open failed: " + shown.error());
}

// Call back goes the way of a clicked tel: link: the confirm window asks (unless the user turned it
// off), and says what went wrong, since a notification has nowhere to show it.
QCoro::Task<> call_back_task(AppHandle app, std::string number)
{
    // The number as the call carried it: an address already ("tel:+1…", "sip:…") or bare digits.
    // Named before the co_await: GCC 12 destroys a temporary argument of an awaited call twice.
    std::string link = number.starts_with("tel:") || number.starts_with("sip:") ? number : "tel:" + number;
    const DialOutcome outcome = co_await take_dial_link(app, std::move(link));
    if (!outcome.done)
        write_log("NOTIFICATION ACTION: call back not dialled: " + outcome.text);
}

// The session bus, where the desktop's notification service and the accessibility status are. The
// end-to-end tests put a notification daemon of their own on a bus of their own, beside the session
// bus that holds the vault.
QDBusConnection desktop_bus()
{
    const QString test_bus = qEnvironmentVariable("QUENDAL_TEST_NOTIFICATION_BUS");
    if (is_test_build() && !test_bus.isEmpty())
        return QDBusConnection::connectToBus(test_bus, QStringLiteral("quendal-notifications"));
    return QDBusConnection::sessionBus();
}

}  // namespace

CallNotifications& build_call_notifications()
{
    static platform::DbusDesktopNotifications desktop(desktop_bus(), std::string(kProductName),
                                                      [](const std::string& line) { write_log(line); });
    static platform::DbusScreenReaderStatus screen_reader(desktop_bus());
    static CallNotifications notifications(
        desktop, NotificationLook{.desktop_entry = std::string(kIdentifier), .app_icon = std::string(kIdentifier)});
    notifications.follow_screen_reader(&screen_reader);
    screen_reader.on_change([](bool enabled) {
        write_log(std::string("NOTIFICATION: screen reader ") + (enabled ? "running" : "stopped"));
    });
    return notifications;
}

void route_call_notifications(AppHandle app)
{
    if (app.notifications == nullptr)
        return;
    app.notifications->on_action(
        [app](const std::string& call_id, const std::string& key) { act_on_call_notification(app, call_id, key); });
    app.notifications->on_missed_count([app](std::size_t count) { show_missed_calls(app, count); });
}

void act_on_call_notification(AppHandle app, const std::string& call_id, const std::string& key)
{
    if (key == kAnswerAction) {
        spawn_task("answer from notification", answer_from_notification(app, call_id));
    } else if (key == kDeclineAction) {
        spawn_task("decline from notification", decline_from_notification(app, call_id));
    } else if (key == kLookUpAction) {
        const auto missed = app.notifications ? app.notifications->missed_call(call_id) : std::nullopt;
        spawn_task("look up missed call", look_up_task(app, missed ? missed->number : std::string()));
    } else if (key == kCallBackAction) {
        const auto missed = app.notifications ? app.notifications->missed_call(call_id) : std::nullopt;
        if (missed && !missed->number.empty())
            spawn_task("call back missed call", call_back_task(app, missed->number));
        else
            write_log("NOTIFICATION ACTION: call back without a number for call_id=" + call_id);
    } else {
        write_log("NOTIFICATION ACTION: unknown action " + escape_control_characters(key) + " for call_id=" + call_id);
    }
}

}  // namespace quendal
