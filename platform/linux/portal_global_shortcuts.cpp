/*
 * Talks to the desktop portal over D-Bus to bind global shortcuts and report when they are
 * pressed. Registering first obtains a session, creating it when none is held, then binds the
 * shortcuts to it and merges the portal's answer into the caller's list. Both steps go through one
 * request routine, which subscribes to an answer signal, makes the call and waits for the signal.
 * The stored session path is shared state: it lets later registrations reuse the session and
 * filters the activation signals passed to the handler.
 */
#include "platform/linux/portal_global_shortcuts.h"

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

#include "platform/linux/dbus_call.h"

namespace {

// One shortcut as the portal takes and gives it: its id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the D-Bus structure (sa{sv}). The field order is the wire order, so the reading operator
// below must take the fields in the same sequence.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

// The macro specialises a template of Qt's own, so it has to stand at global scope, outside both
// namespaces, and before the type is used in a QVariant.
Q_DECLARE_METATYPE(PortalShortcut)

namespace quendal::platform {

namespace {

using PortalShortcuts = QList<PortalShortcut>;

const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kCreateSession = QStringLiteral("CreateSession");
const QString kBindShortcuts = QStringLiteral("BindShortcuts");
// Bounds only the wait for a method call's direct reply. The later answer signal, which may depend
// on the user, is bounded by request_limit_ instead.
constexpr std::chrono::milliseconds kCallLimit{10'000};

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The shortcuts of a `BindShortcuts` answer, with the keys the user bound.
std::vector<GlobalShortcut> read_bound(const QVariantMap& results, const std::vector<GlobalShortcut>& asked)
{
    // Starting from the request keeps the ids, descriptions and order, and leaves the trigger as
    // it was for a shortcut the answer omits.
    std::vector<GlobalShortcut> bound = asked;
    const QVariant listed = results.value(QStringLiteral("shortcuts"));
    // A nested array of structures arrives in the map still marshalled, as a QDBusArgument. When
    // the entry is absent the conversion is impossible and the list goes back unchanged.
    if (!listed.canConvert<QDBusArgument>())
        return bound;
    PortalShortcuts shortcuts;
    listed.value<QDBusArgument>() >> shortcuts;
    // Matching goes by id, not position. An answered id that was not asked for is ignored, and a
    // matched one without a trigger description gets an empty trigger.
    for (const PortalShortcut& shortcut : shortcuts)
        for (GlobalShortcut& mine : bound)
            if (q(mine.id) == shortcut.id)
                mine.trigger =
                    shortcut.properties.value(QStringLiteral("trigger_description")).toString().toStdString();
    return bound;
}

// The session a `CreateSession` answer names: as text, or from some portals as an object path.
QString session_path_of(const QVariantMap& results)
{
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // An object path is its own type and is unwrapped explicitly. An absent handle falls through
    // to an empty string, which create_session reports as an error.
    if (handle.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return handle.value<QDBusObjectPath>().path();
    return handle.toString();
}

PortalShortcut shortcut_of(const GlobalShortcut& shortcut)
{
    return PortalShortcut{q(shortcut.id), {{QStringLiteral("description"), q(shortcut.description)}}};
}

}  // namespace

QString portal_request_path(const QString& unique_name, const QString& token)
{
    QString sender = unique_name;
    // Drops one leading colon and replaces the dots, since a path element may hold neither:
    // ":1.42" with token "quendal1" ends in "/request/1_42/quendal1".
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0).replace(QLatin1Char('.'), QLatin1Char('_'));
    return kDesktopPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, std::chrono::milliseconds request_limit)
    : bus_(std::move(bus)), request_limit_(request_limit)
{
    // Both the structure and its list need registering before BindShortcuts can marshal them as
    // arguments.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    // By any sender: the portal may start after the program, and only this program's session is
    // acted on.
    bus_.connect(QString(), kDesktopPortalPath, kInterface, QStringLiteral("Activated"), this,
                 SLOT(activated(QDBusMessage)));
}

QCoro::Task<bool> PortalGlobalShortcuts::available()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kDesktopPortal, kDesktopPortalPath,
                                                      QString::fromLatin1("org.freedesktop.DBus.Properties"),
                                                      QString::fromLatin1("Get"));
    get << kInterface << QString::fromLatin1("version");
    // Reading the version property serves as a probe: its value is not looked at. An error reply
    // and a missing reply both count as unavailable.
    const std::optional<QDBusMessage> reply = co_await await_reply(bus_, get, kCallLimit);
    co_return reply && reply->type() == QDBusMessage::ReplyMessage;
}

// The token must be the one placed in the call's handle_token option, because the expected path is
// built from it. Method and token are references used after suspension, so callers keep them alive
// until the awaited task finishes.
QCoro::Task<std::expected<QVariantMap, std::string>> PortalGlobalShortcuts::request(const QString& method,
                                                                                    QVariantList arguments,
                                                                                    const QString& token)
{
    // The answer comes as a signal on the request's own object: listen before asking.
    PortalResponse response;
    // This object lives in the coroutine frame, so its address stays valid for the signal
    // connections while the coroutine is suspended.
    const QString expected_path = portal_request_path(bus_.baseService(), token);
    bus_.connect(kDesktopPortal, expected_path, kRequestInterface, QString::fromLatin1("Response"), &response,
                 SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kDesktopPortal, kDesktopPortalPath, kInterface, method);
    call.setArguments(arguments);
    const std::optional<QDBusMessage> answered = co_await await_reply(bus_, call, kCallLimit);
    // A default message has the invalid type, so a missing reply takes the same error branch as an
    // error reply, with an empty error text.
    const QDBusMessage reply = answered.value_or(QDBusMessage());
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus_.disconnect(kDesktopPortal, expected_path, kRequestInterface, QString::fromLatin1("Response"), &response,
                        SLOT(response(uint, QVariantMap)));
        co_return std::unexpected("the portal refused " + method.toStdString() + ": " +
                                  reply.errorMessage().toStdString());
    }
    // An older portal answers on a path of its own choosing.
    const QString path = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!path.isEmpty() && path != expected_path)
        bus_.connect(kDesktopPortal, path, kRequestInterface, QString::fromLatin1("Response"), &response,
                     SLOT(response(uint, QVariantMap)));
    // The answer may have been stored while the reply was awaited. Its signal has then already
    // fired, and waiting for another would last until the limit.
    if (!response.answer)
        (void)co_await qCoro(&response, &PortalResponse::arrived, request_limit_);
    for (const QString& subscribed : QStringList{expected_path, path})
        bus_.disconnect(kDesktopPortal, subscribed, kRequestInterface, QString::fromLatin1("Response"), &response,
                        SLOT(response(uint, QVariantMap)));
    if (!response.answer)
        co_return std::unexpected("the portal did not answer " + method.toStdString());
    // Code 0 is success in the portal protocol; any other code means there are no usable results.
    if (response.answer->first != 0)
        co_return std::unexpected(method.toStdString() + " was cancelled or refused (response " +
                                  std::to_string(response.answer->first) + ")");
    co_return response.answer->second;
}

QCoro::Task<std::expected<QDBusObjectPath, std::string>> PortalGlobalShortcuts::create_session()
{
    // A copy: the compiler moves from what a `co_return` names.
    if (session_)
        co_return QDBusObjectPath(session_->path());
    // Each request takes a new number, so paths do not collide: on a fresh object the session uses
    // "quendal1" and the first binding "quendal2".
    const QString token = QString::fromLatin1("quendal%1").arg(next_token_++);
    QVariantMap options;
    options.insert(QString::fromLatin1("handle_token"), token);
    options.insert(QString::fromLatin1("session_handle_token"), QString::fromLatin1("quendal_shortcuts"));
    QVariantList arguments;
    arguments << options;
    const auto results = co_await request(kCreateSession, std::move(arguments), token);
    if (!results)
        co_return std::unexpected(results.error());
    const QString path = session_path_of(*results);
    if (path.isEmpty())
        co_return std::unexpected(std::string("the portal made no session"));
    // Stored only after success, so a failed attempt leaves no session and the next registration
    // tries again.
    session_ = QDBusObjectPath(path);
    co_return QDBusObjectPath(path);
}

QCoro::Task<std::expected<std::vector<GlobalShortcut>, std::string>> PortalGlobalShortcuts::register_shortcuts(
    std::vector<GlobalShortcut> shortcuts)
{
    const auto session = co_await create_session();
    if (!session)
        co_return std::unexpected(session.error());
    PortalShortcuts listed;
    for (const GlobalShortcut& shortcut : shortcuts)
        listed.push_back(shortcut_of(shortcut));
    const QString token = QString::fromLatin1("quendal%1").arg(next_token_++);
    QVariantMap options;
    options.insert(QString::fromLatin1("handle_token"), token);
    QVariantList arguments;
    // Order and types form the method's signature, oa(sa{sv})sa{sv}. The explicit QVariant
    // wrapping keeps the object path and the shortcut list as their registered types.
    arguments << QVariant::fromValue(*session) << QVariant::fromValue(listed) << QString() << options;
    const auto results = co_await request(kBindShortcuts, std::move(arguments), token);
    if (!results)
        co_return std::unexpected(results.error());
    co_return read_bound(*results, shortcuts);
}

void PortalGlobalShortcuts::activated(const QDBusMessage& signal)
{
    // The signal goes to every program on the bus; only this program's session is acted on.
    const QVariantList arguments = signal.arguments();
    // Signals are dropped until both a session and a handler exist. The size check guards the two
    // indexed reads below.
    if (!session_ || !handler_ || arguments.size() < 2)
        return;
    if (arguments[0].value<QDBusObjectPath>() != *session_)
        return;
    handler_(arguments[1].toString().toStdString());
}

std::unique_ptr<GlobalShortcuts> session_global_shortcuts()
{
    return std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus());
}

}  // namespace quendal::platform
