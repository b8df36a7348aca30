#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantList>

#include "platform/desktop_notifications.h"

namespace quendal::platform {

// The desktop's notifications over D-Bus: the notification service (`org.freedesktop.Notifications`)
// where one runs or can be started, else the notification portal, which sandboxed programs and some
// desktops offer instead. Do not disturb is the service's `Inhibited` property (KDE) or GNOME's
// `show-banners` setting.
class DbusDesktopNotifications : public QObject, public DesktopNotifications {
    Q_OBJECT

public:
    // `app_name` names the program to the desktop; `log` takes the program's log lines.
    DbusDesktopNotifications(QDBusConnection bus, std::string app_name, std::function<void(const std::string&)> log);

    QCoro::Task<std::vector<std::string>> capabilities() override;
    QCoro::Task<std::expected<NotificationId, std::string>> post(Notification notification) override;
    QCoro::Task<std::expected<void, std::string>> replace(NotificationId id, Notification notification) override;
    QCoro::Task<std::expected<void, std::string>> close(NotificationId id) override;
    QCoro::Task<std::optional<bool>> do_not_disturb() override;
    void on_action(ActionHandler handler) override { action_handler_ = std::move(handler); }
    void on_closed(ClosedHandler handler) override { closed_handler_ = std::move(handler); }

private Q_SLOTS:
    void server_action_invoked(uint server_id, const QString& action_key);
    void server_notification_closed(uint server_id, uint reason);
    void portal_action_invoked(const QString& portal_id, const QString& action_key, const QVariantList& parameter);

private:
    enum class Road { None, Server, Portal };

    Road road() const;
    QCoro::Task<std::expected<QDBusMessage, std::string>> call(QDBusMessage message);
    QCoro::Task<std::expected<std::uint32_t, std::string>> notify(std::uint32_t replaces, const Notification& n);
    QCoro::Task<std::expected<void, std::string>> add_to_portal(NotificationId id, const Notification& n);
    QCoro::Task<std::expected<void, std::string>> show(NotificationId id, const Notification& n);
    std::optional<NotificationId> id_of_server_id(std::uint32_t server_id) const;
    // After a Notify's answer: acts, once the caller has taken the new id, on what the service said
    // of the id it `named` before naming it, and forgets the rest once no Notify is unanswered.
    void settle_early_signals(std::optional<std::uint32_t> named);
    // Logs the first failure of a run of failures, so a missing service does not fill the log.
    std::string failed(std::string text);

    QDBusConnection bus_;
    std::string app_name_;
    std::function<void(const std::string&)> log_;
    bool failure_logged_ = false;
    NotificationId next_id_ = 1;
    // The notification service's id of each posted notification; nothing for one the portal shows.
    std::map<NotificationId, std::optional<std::uint32_t>> posted_;
    std::optional<std::vector<std::string>> capabilities_;
    // A signal reaches this program before the reply that was sent ahead of it (the reply takes one
    // more turn of the event loop), so a button pressed or a notification closed at once names an id
    // not yet known. Such signals are kept while a Notify is unanswered; no key means closed.
    struct EarlySignal {
        std::uint32_t server_id;
        std::optional<QString> action_key;
    };
    std::vector<EarlySignal> early_signals_;
    int notifies_unanswered_ = 0;
    ActionHandler action_handler_;
    ClosedHandler closed_handler_;
};

}  // namespace quendal::platform
