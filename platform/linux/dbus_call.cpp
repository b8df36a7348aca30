/*
 * Bridges a pending D-Bus call into a coroutine result, with a second timer behind the bus's own.
 */
#include "platform/linux/dbus_call.h"

#include <QCoroSignal>
#include <QDBusPendingCallWatcher>

namespace quendal::platform {

QCoro::Task<std::optional<QDBusMessage>> await_reply(QDBusConnection bus, QDBusMessage message,
                                                     std::chrono::milliseconds limit)
{
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, static_cast<int>(limit.count())));
    // A limit of 5000 ms waits here for at most 10000 ms.
    if (!watcher.isFinished() && !co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished, limit * 2))
        co_return std::nullopt;
    co_return watcher.reply();
}

}  // namespace quendal::platform
