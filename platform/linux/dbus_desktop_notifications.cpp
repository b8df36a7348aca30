/*
 * Shows, replaces and closes desktop notifications through the notification service or the portal,
 * choosing between them afresh for each one shown. The program hands out its own ids, and
 * `posted_` maps each to the service's id, or to nothing where the portal shows it; signals are
 * matched back through that map before a handler runs. Everything sent goes through call(), which
 * suspends the coroutine, so signals and other calls can run in between. For that reason signals
 * naming an unknown id are held while a Notify is unanswered, and show() settles them once it has
 * stored the answer.
 */
#include "platform/linux/dbus_desktop_notifications.h"

#include <algorithm>
#include <chrono>

#include <QCoroSignal>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusVariant>

#include "platform/linux/dbus_call.h"
#include "platform/linux/gsettings.h"

namespace quendal::platform {

namespace {

const QString kServer = QStringLiteral("org.freedesktop.Notifications");
const QString kServerPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Notification");
// The bus's limit for one call; await_reply waits up to twice this, so a silent service can hold a
// coroutine for 10 seconds.
constexpr std::chrono::milliseconds kCallLimit{5'000};

using ButtonList = QList<QVariantMap>;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Normal leaves the switch for the last return, which also serves a value outside the enumerators.
QString portal_priority(NotificationUrgency urgency)
{
    switch (urgency) {
        case NotificationUrgency::Low:
            return QStringLiteral("low");
        case NotificationUrgency::Critical:
            return QStringLiteral("urgent");
        case NotificationUrgency::Normal:
            break;
    }
    return QStringLiteral("normal");
}

// Optional hints are left out when empty or unset instead of being sent as empty values; urgency
// is sent each time.
QVariantMap server_hints(const Notification& n)
{
    QVariantMap hints;
    if (!n.category.empty())
        hints.insert(QStringLiteral("category"), q(n.category));
    // The notification specification types this hint as a byte, so the enum must not go out as an
    // int.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(n.urgency)));
    if (!n.desktop_entry.empty())
        hints.insert(QStringLiteral("desktop-entry"), q(n.desktop_entry));
    if (n.suppress_sound)
        hints.insert(QStringLiteral("suppress-sound"), true);
    return hints;
}

}  // namespace

DbusDesktopNotifications::DbusDesktopNotifications(QDBusConnection bus, std::string app_name,
                                                   std::function<void(const std::string&)> log)
    : bus_(std::move(bus)), app_name_(std::move(app_name)), log_(std::move(log))
{
    // Without this registration Qt cannot marshal the button list nested in the portal's map, so
    // it has to precede the first AddNotification.
    qDBusRegisterMetaType<ButtonList>();
    // The service's signals go to every program on the bus; only this program's ids are acted on.
    bus_.connect(kServer, kServerPath, kServer, QStringLiteral("ActionInvoked"), this,
                 SLOT(server_action_invoked(uint, QString)));
    bus_.connect(kServer, kServerPath, kServer, QStringLiteral("NotificationClosed"), this,
                 SLOT(server_notification_closed(uint, uint)));
    // Both sets of signals are connected whatever runs now, because road() may choose differently
    // for a later notification.
    bus_.connect(kDesktopPortal, kDesktopPortalPath, kPortalInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(portal_action_invoked(QString, QString, QVariantList)));
}

// Asks the bus on each call, so a service that appears or goes away later is noticed. The
// notification service wins when both are known.
DbusDesktopNotifications::Road DbusDesktopNotifications::road() const
{
    const QDBusConnectionInterface* bus = bus_.interface();
    if (bus == nullptr)
        return Road::None;
    const auto activatable = bus->activatableServiceNames();
    // A name that is not running still counts if the bus can start it, since the call sent to it
    // then does so. If the list of startable names cannot be had, only running services count.
    const auto known = [&](const QString& name) {
        return bus->isServiceRegistered(name).value() || (activatable.isValid() && activatable.value().contains(name));
    };
    if (known(kServer))
        return Road::Server;
    if (known(kDesktopPortal))
        return Road::Portal;
    return Road::None;
}

// Hands the text back unchanged, so a caller can log and return the error in one expression. The
// next successful show() clears the flag, and the failure after that is logged again.
std::string DbusDesktopNotifications::failed(std::string text)
{
    if (!failure_logged_ && log_)
        log_("DESKTOP NOTIFICATION: " + text);
    failure_logged_ = true;
    return text;
}

// Folds silence and an error reply into one error text, so callers holding a message know it is a
// real reply. Its arguments are still unchecked.
QCoro::Task<std::expected<QDBusMessage, std::string>> DbusDesktopNotifications::call(QDBusMessage message)
{
    const std::optional<QDBusMessage> reply = co_await await_reply(bus_, message, kCallLimit);
    if (!reply)
        co_return std::unexpected(std::string("the notification service did not answer"));
    if (reply->type() != QDBusMessage::ReplyMessage)
        co_return std::unexpected("the notification service refused: " + reply->errorName().toStdString() + " " +
                                  reply->errorMessage().toStdString());
    co_return *reply;
}

// On the service's road each call asks again and refreshes `capabilities_`, which notify()
// consults; a failed question counts as an empty list.
QCoro::Task<std::vector<std::string>> DbusDesktopNotifications::capabilities()
{
    const Road now = road();
    // The portal states no capabilities; it shows every notification's body and buttons itself.
    if (now == Road::Portal)
        co_return std::vector<std::string>{"actions", "body"};
    if (now == Road::None)
        co_return std::vector<std::string>{};
    const auto reply =
        co_await call(QDBusMessage::createMethodCall(kServer, kServerPath, kServer, QStringLiteral("GetCapabilities")));
    std::vector<std::string> out;
    if (reply && !reply->arguments().isEmpty())
        for (const QString& capability : reply->arguments().constFirst().toStringList())
            out.push_back(capability.toStdString());
    capabilities_ = out;
    co_return out;
}

// Returns the id the service gave, leaving it to show() to store it. `replaces` is a service id,
// not one of this program's, and 0 asks for a new notification.
QCoro::Task<std::expected<std::uint32_t, std::string>> DbusDesktopNotifications::notify(std::uint32_t replaces,
                                                                                        const Notification& n)
{
    if (!capabilities_)
        co_await capabilities();
    const bool buttons = std::ranges::find(*capabilities_, std::string("actions")) != capabilities_->end();
    QStringList actions;
    // The service takes one flat list of alternating keys and labels: two actions make four
    // strings. Without the "actions" capability the list stays empty.
    if (buttons)
        for (const NotificationAction& action : n.actions)
            actions << q(action.key) << q(action.label);
    QDBusMessage message = QDBusMessage::createMethodCall(kServer, kServerPath, kServer, QStringLiteral("Notify"));
    // The order and the D-Bus types of these arguments are fixed by Notify's signature. The last
    // is the expiry: 0 keeps the notification until it is dismissed, -1 leaves the time to the
    // service.
    message << q(app_name_) << static_cast<uint>(replaces) << q(n.app_icon) << q(n.summary) << q(n.body) << actions
            << server_hints(n) << static_cast<int>(n.stays ? 0 : -1);
    // Raised before the coroutine suspends, so the slots hold early signals meanwhile, and lowered
    // on success and failure alike before show() settles them.
    ++notifies_unanswered_;
    const auto reply = co_await call(message);
    --notifies_unanswered_;
    if (!reply)
        co_return std::unexpected(reply.error());
    if (reply->arguments().isEmpty() || !reply->arguments().constFirst().canConvert<uint>())
        co_return std::unexpected(std::string("the notification service answered no id"));
    co_return reply->arguments().constFirst().toUInt();
}

// The portal is given this program's own id as text, so adding under the same id replaces what is
// shown and no id has to be read from the reply.
QCoro::Task<std::expected<void, std::string>> DbusDesktopNotifications::add_to_portal(NotificationId id,
                                                                                      const Notification& n)
{
    QVariantMap body;
    body.insert(QStringLiteral("title"), q(n.summary));
    body.insert(QStringLiteral("body"), q(n.body));
    body.insert(QStringLiteral("priority"), portal_priority(n.urgency));
    ButtonList buttons;
    for (const NotificationAction& action : n.actions)
        buttons.append(
            QVariantMap{{QStringLiteral("label"), q(action.label)}, {QStringLiteral("action"), q(action.key)}});
    if (!buttons.isEmpty())
        body.insert(QStringLiteral("buttons"), QVariant::fromValue(buttons));
    QDBusMessage message = QDBusMessage::createMethodCall(kDesktopPortal, kDesktopPortalPath, kPortalInterface,
                                                          QStringLiteral("AddNotification"));
    message << QString::number(id) << body;
    const auto reply = co_await call(message);
    if (!reply)
        co_return std::unexpected(reply.error());
    co_return std::expected<void, std::string>{};
}

// Shows `n` as the notification `id`, new or in the place of the one shown under that id.
QCoro::Task<std::expected<void, std::string>> DbusDesktopNotifications::show(NotificationId id, const Notification& n)
{
    const Road now = road();
    if (now == Road::None)
        co_return std::unexpected(failed("no notification service on the session bus"));
    if (now == Road::Portal) {
        const auto added = co_await add_to_portal(id, n);
        if (!added)
            co_return std::unexpected(failed(added.error()));
        // The empty value marks the portal as the one showing it; close() and
        // portal_action_invoked() rely on that.
        posted_[id] = std::nullopt;
    } else {
        const auto previous = posted_.find(id);
        // An id not posted before, or last shown by the portal, has no service id to replace and
        // yields 0.
        const std::uint32_t replaces = previous != posted_.end() ? previous->second.value_or(0) : 0;
        const auto server_id = co_await notify(replaces, n);
        if (server_id)
            posted_[id] = *server_id;
        // Must follow the store above, or the replayed signals would find no id. It runs after a
        // failure too, matching nothing, since that Notify may have been the last one unanswered.
        settle_early_signals(server_id ? std::optional(*server_id) : std::nullopt);
        if (!server_id)
            co_return std::unexpected(failed(server_id.error()));
    }
    failure_logged_ = false;
    co_return std::expected<void, std::string>{};
}

QCoro::Task<std::expected<NotificationId, std::string>> DbusDesktopNotifications::post(Notification notification)
{
    // Taken before the first suspension, so overlapping posts get different ids; a failed post
    // uses its id up.
    const NotificationId id = next_id_++;
    const auto shown = co_await show(id, notification);
    if (!shown)
        co_return std::unexpected(shown.error());
    co_return id;
}

// A failed replacement leaves the entry in `posted_`, so the id can be replaced or closed again.
QCoro::Task<std::expected<void, std::string>> DbusDesktopNotifications::replace(NotificationId id,
                                                                                Notification notification)
{
    if (!posted_.contains(id))
        co_return std::unexpected(std::string("no such notification"));
    co_return co_await show(id, notification);
}

QCoro::Task<std::expected<void, std::string>> DbusDesktopNotifications::close(NotificationId id)
{
    const auto found = posted_.find(id);
    if (found == posted_.end())
        co_return std::unexpected(std::string("no such notification"));
    const std::optional<std::uint32_t> server_id = found->second;
    // Forgotten before the call goes out: the service's own NotificationClosed for it then finds
    // no id and the closed handler does not run. The id stays forgotten even if the call fails.
    posted_.erase(found);
    // Chosen by who showed the notification, not by road(), which may answer differently by now.
    QDBusMessage message =
        server_id ? QDBusMessage::createMethodCall(kServer, kServerPath, kServer, QStringLiteral("CloseNotification"))
                  : QDBusMessage::createMethodCall(kDesktopPortal, kDesktopPortalPath, kPortalInterface,
                                                   QStringLiteral("RemoveNotification"));
    if (server_id)
        message << static_cast<uint>(*server_id);
    else
        message << QString::number(id);
    const auto reply = co_await call(message);
    if (!reply)
        co_return std::unexpected(failed(reply.error()));
    co_return std::expected<void, std::string>{};
}

QCoro::Task<std::optional<bool>> DbusDesktopNotifications::do_not_disturb()
{
    // KDE's notification service says itself whether it holds notifications back.
    if (road() == Road::Server) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kServer, kServerPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << kServer << QStringLiteral("Inhibited");
        const auto reply = co_await call(get);
        if (reply && !reply->arguments().isEmpty()) {
            const QVariant value = reply->arguments().constFirst().value<QDBusVariant>().variant();
            // An error reply or a value that is not a boolean falls through to the GNOME setting.
            if (value.typeId() == QMetaType::Bool)
                co_return value.toBool();
        }
    }
    // GNOME's do not disturb is its global switch for banners.
    const auto answer = run_gsettings(
        {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.notifications"), QStringLiteral("show-banners")});
    // The sense is inverted: banners "false" means do not disturb is on. Any other output leaves
    // the answer unknown.
    if (answer && answer->exit_code == 0 && (answer->out == "true" || answer->out == "false"))
        co_return answer->out == "false";
    co_return std::nullopt;
}

std::optional<NotificationId> DbusDesktopNotifications::id_of_server_id(std::uint32_t server_id) const
{
    // Entries shown by the portal hold no value and so never equal a service id.
    for (const auto& [id, posted_as] : posted_)
        if (posted_as == server_id)
            return id;
    return std::nullopt;
}

void DbusDesktopNotifications::settle_early_signals(std::optional<std::uint32_t> named)
{
    std::vector<EarlySignal> kept;
    std::vector<EarlySignal> replayed;
    // With signals held for 7 and 9 and `named` 7, the one for 7 is replayed and the one for 9
    // kept if another Notify is pending. With nothing named, none match.
    for (EarlySignal& signal : early_signals_)
        (signal.server_id == named ? replayed : kept).push_back(std::move(signal));
    // What is still unanswered may yet claim the rest; with nothing unanswered they were another
    // program's.
    early_signals_ = notifies_unanswered_ > 0 ? std::move(kept) : std::vector<EarlySignal>{};
    if (replayed.empty())
        return;
    // Queued: the caller of post() records what the id stands for only once post() has returned.
    QMetaObject::invokeMethod(
        this,
        [this, replayed = std::move(replayed)] {
            for (const EarlySignal& signal : replayed) {
                // The slots look the id up again, so one closed in the meantime is ignored. The 0
                // fills in for the close reason, which the slot does not read.
                if (signal.action_key)
                    server_action_invoked(signal.server_id, *signal.action_key);
                else
                    server_notification_closed(signal.server_id, 0);
            }
        },
        Qt::QueuedConnection);
}

// Leaves the entry in `posted_`; only a close removes it. An unknown id with no Notify pending is
// dropped as another program's.
void DbusDesktopNotifications::server_action_invoked(uint server_id, const QString& action_key)
{
    const auto id = id_of_server_id(server_id);
    if (!id && notifies_unanswered_ > 0)
        early_signals_.push_back({server_id, action_key});
    if (id && action_handler_)
        action_handler_(*id, action_key.toStdString());
}

void DbusDesktopNotifications::server_notification_closed(uint server_id, uint /*reason*/)
{
    const auto id = id_of_server_id(server_id);
    if (!id && notifies_unanswered_ > 0)
        early_signals_.push_back({server_id, std::nullopt});
    if (!id)
        return;
    // Erased before the handler runs, so a handler that calls replace() or close() with this id is
    // told there is no such notification.
    posted_.erase(*id);
    if (closed_handler_)
        closed_handler_(*id);
}

void DbusDesktopNotifications::portal_action_invoked(const QString& portal_id, const QString& action_key,
                                                     const QVariantList& /*parameter*/)
{
    bool number = false;
    const NotificationId id = portal_id.toUInt(&number);
    const auto found = posted_.find(id);
    // Ids in the signal are text that need not be a number. The entry must also be one the portal
    // shows, so an id now held by the notification service is not acted on.
    if (number && found != posted_.end() && !found->second && action_handler_)
        action_handler_(id, action_key.toStdString());
}

}  // namespace quendal::platform
