/*
 * Puts one object on the session bus through which other programs of the same user can run the
 * program's actions by name. offer_application_actions builds the object and publishes it;
 * handleMessage then sorts incoming calls and passes a well-formed ActivateAction to
 * activate_action. That asks the bus daemon for the caller's user id, and only after a match looks
 * up the action and starts the runner, whose outcome becomes the D-Bus reply. Destroying the
 * object withdraws its path and name.
 */
#include "platform/linux/dbus_application_actions.h"

#include <unistd.h>

#include <algorithm>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quendal::platform {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");
// The argument types in order: the action name (s), its parameters (av) and the platform data
// (a{sv}).
const QString kActivateActionSignature = QStringLiteral("sava{sv}");
const QString kFailed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
constexpr int kBusDaemonLimitMs = 5'000;

}  // namespace

QString application_object_path(const std::string& app_id)
{
    return QStringLiteral("/") + QString::fromStdString(app_id).replace(QLatin1Char('.'), QLatin1Char('/'));
}

DbusApplicationActions::DbusApplicationActions(QDBusConnection bus, std::vector<std::string> actions,
                                               ApplicationActionRunner runner, uid_t own_uid)
    : bus_(std::move(bus)), actions_(std::move(actions)), runner_(std::move(runner)), own_uid_(own_uid)
{}

DbusApplicationActions::~DbusApplicationActions()
{
    if (!path_.isEmpty())
        bus_.unregisterObject(path_);
    if (!name_.isEmpty())
        bus_.unregisterService(name_);
}

// The object goes up before the name, so a caller who finds the name also finds the object behind
// it. Each member is set only after its own step succeeded, which tells the destructor what to
// withdraw: just the path when the name was taken.
std::expected<void, std::string> DbusApplicationActions::publish(const std::string& app_id)
{
    if (!bus_.isConnected())
        return std::unexpected("no session bus: " + bus_.lastError().message().toStdString());
    const QString path = application_object_path(app_id);
    if (!bus_.registerVirtualObject(path, this))
        return std::unexpected("the object " + path.toStdString() + " is taken on the session bus");
    path_ = path;
    const QString name = QString::fromStdString(app_id);
    if (!bus_.registerService(name))
        return std::unexpected("the bus name " + app_id + " is taken: " + bus_.lastError().message().toStdString());
    name_ = name;
    return {};
}

QString DbusApplicationActions::introspect(const QString&) const
{
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Application\">"
        "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
        "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
        "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
        "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
        "</interface>");
}

// True means the message is dealt with here, even when its reply is sent later; false leaves it to
// Qt.
bool DbusApplicationActions::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // The signature must match exactly, so activate_action can rely on the first argument being a
    // string.
    if (message.interface() == kInterface && message.member() == QStringLiteral("ActivateAction") &&
        message.signature() == kActivateActionSignature) {
        activate_action(message, connection);
        return true;
    }
    connection.send(message.createErrorReply(QDBusError::NotSupported,
                                             QStringLiteral("Only ActivateAction of org.freedesktop.Application "
                                                            "is offered")));
    return true;
}

void DbusApplicationActions::activate_action(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Who is asking is the bus daemon's word, never the caller's.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    ask << message.service();
    // Asked asynchronously so that the wait of up to 5 seconds does not block the event loop. The
    // watcher's parent and the handler's context are this object, so once it is destroyed the
    // handler no longer runs.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(ask, kBusDaemonLimitMs), this);
    // The message and the connection are captured by value because the references end when this
    // method returns, before the daemon has answered.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, message, connection](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> uid = *w;
        // A failed or timed-out lookup is refused just like a wrong user. With own_uid_ 1000 an
        // answer of 0 is refused too, so root gets no exception.
        if (uid.isError() || uid.value() != own_uid_) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied,
                                                     QStringLiteral("Only the user running Quendal may ask it")));
            return;
        }
        const std::string action = message.arguments().value(0).toString().toStdString();
        if (std::ranges::find(actions_, action) == actions_.end()) {
            connection.send(message.createErrorReply(
                QDBusError::InvalidArgs, QStringLiteral("Unknown action: ") + QString::fromStdString(action)));
            return;
        }
        // The reply callback holds its own copies and not `this`, so it can still answer if the
        // runner finishes after this object is gone.
        runner_(action, [message, connection](const std::expected<void, std::string>& outcome) {
            connection.send(outcome ? message.createReply()
                                    : message.createErrorReply(kFailed, QString::fromStdString(outcome.error())));
        });
    });
}

std::expected<std::unique_ptr<ApplicationActions>, std::string> offer_application_actions(
    const std::string& app_id, std::vector<std::string> actions, ApplicationActionRunner runner)
{
    auto offered = std::make_unique<DbusApplicationActions>(QDBusConnection::sessionBus(), std::move(actions),
                                                            std::move(runner), ::getuid());
    // On failure `offered` is destroyed on return, and its destructor takes back a path that was
    // already registered.
    if (auto published = offered->publish(app_id); !published)
        return std::unexpected(published.error());
    return offered;
}

}  // namespace quendal::platform
