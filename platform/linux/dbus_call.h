#pragma once

#include <chrono>
#include <optional>

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace quendal::platform {

// The desktop portal's service and object, behind which each portal has its interface.
inline const QString kDesktopPortal = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kDesktopPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Sends `message` on `bus` without blocking and waits for its reply: an answer or the error the bus
// or the peer gave. Nothing when neither came: the bus ends the call itself after `limit`, and the
// wait allows twice that for a bus that does not.
QCoro::Task<std::optional<QDBusMessage>> await_reply(QDBusConnection bus, QDBusMessage message,
                                                     std::chrono::milliseconds limit);

}  // namespace quendal::platform
