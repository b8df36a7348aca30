#include "tests/support/notification_servers.h"

#include <QDBusArgument>
#include <QDBusVariant>

namespace quendal::test {

const char* const kDunstCallConfig = R"([global]
    monitor = 0
    idle_threshold = 0
[urgency_normal]
    timeout = 1
[incoming]
    msg_urgency = critical
    category = call.incoming
    desktop_entry = com.halverin.quendal
    format = "incoming hints %s"
)";

QDBusMessage DunstProbe::command(const QString& method, const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationServer, kNotificationServerPath,
                                                       QStringLiteral("org.dunstproject.cmd0"), method);
    call.setArguments(args);
    return probe_.call(call, QDBus::Block, 10'000);
}

int DunstProbe::displayed()
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(kNotificationServer, kNotificationServerPath,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.dunstproject.cmd0") << QStringLiteral("displayedLength");
    const QDBusMessage reply = probe_.call(get, QDBus::Block, 10'000);
    // The properties interface returns a value inside a variant, so it is unwrapped once before
    // the number is read.
    return reply.arguments().isEmpty() ? -1 : reply.arguments()[0].value<QDBusVariant>().variant().toInt();
}

QList<QVariantMap> DunstProbe::history()
{
    const QDBusMessage reply = command(QStringLiteral("NotificationListHistory"));
    QList<QVariantMap> out;
    if (!reply.arguments().isEmpty())
        reply.arguments()[0].value<QDBusArgument>() >> out;
    return out;
}

StandInNotificationServer::StandInNotificationServer(QDBusConnection connection) : connection_(std::move(connection))
{
    // Captures `this` because `inhibited` and `next_` are read at the time of each call, so a test
    // may change `inhibited` while the server is already serving.
    object.answer = [this](const QDBusMessage& call) -> std::optional<QVariantList> {
        if (call.member() == "GetCapabilities")
            return QVariantList{QStringList{"body", "actions"}};
        // A replacement keeps the id it replaces, as the notification servers do.
        if (call.member() == "Notify") {
            // Argument 1 of Notify is the id to replace, 0 for a new notification. Calls replacing
            // 0, 0 and 7 get the ids 7, 8 and 7: the counter moves only for new ones.
            const uint replaces = call.arguments().value(1).toUInt();
            return QVariantList{QVariant::fromValue(replaces != 0 ? replaces : next_++)};
        }
        if (call.member() == "CloseNotification")
            return QVariantList{};
        // The property's name is not looked at: a read of any property gets `inhibited`, in the
        // variant that the interface requires.
        if (call.member() == "Get")
            return QVariantList{QVariant::fromValue(QDBusVariant(inhibited))};
        return std::nullopt;
    };
}

bool StandInNotificationServer::serve()
{
    // The object goes up before the name, so that a client waiting for the name to appear finds
    // the path answered at once.
    return connection_.registerVirtualObject(kNotificationServerPath, &object) &&
           connection_.registerService(kNotificationServer);
}

std::vector<QDBusMessage> StandInNotificationServer::posted(const QString& summary) const
{
    std::vector<QDBusMessage> out;
    // Argument 3 of Notify is the summary, after the application name, the replaced id and the
    // icon.
    for (const QDBusMessage& call : posted())
        if (call.arguments().value(3).toString() == summary)
            out.push_back(call);
    return out;
}

std::vector<uint> StandInNotificationServer::closed() const
{
    std::vector<uint> ids;
    for (const QDBusMessage& call : object.calls_of(QStringLiteral("CloseNotification")))
        ids.push_back(call.arguments().value(0).toUInt());
    return ids;
}

void StandInNotificationServer::press(uint id, const QString& key)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(kNotificationServerPath, kNotificationServer, QStringLiteral("ActionInvoked"));
    // The signal's signature is an unsigned id and then a string, so the id has to go in as a
    // `uint`. Nothing checks that `id` was handed out before.
    signal << QVariant::fromValue(id) << key;
    connection_.send(signal);
}

}  // namespace quendal::test
