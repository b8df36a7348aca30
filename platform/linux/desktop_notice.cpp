/*
 * Shows one plain notification with a single blocking call, for use where no event loop is needed
 * to await the reply.
 */
#include "platform/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "context/identity.h"

namespace quendal::platform {

bool show_desktop_notice(const std::string& summary, const std::string& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // 0 replaces nothing, the empty list and map mean no buttons and no hints, and -1 leaves the
    // expiry to the service.
    call << QString::fromUtf8(kProductName.data(), kProductName.size()) << 0u
         << QString::fromUtf8(kIdentifier.data(), kIdentifier.size()) << QString::fromStdString(summary)
         << QString::fromStdString(body) << QStringList() << QVariantMap() << -1;
    // A short wait: a desktop without the service answers at once, and nothing else runs yet.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    // An error reply or a timeout gives false; true says the service accepted the notice, not that
    // anyone saw it.
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace quendal::platform
