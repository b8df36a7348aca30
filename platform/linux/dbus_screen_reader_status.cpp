#include "platform/linux/dbus_screen_reader_status.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace quendal::platform {

namespace {
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kInterface = QStringLiteral("org.a11y.Status");
const QString kProperty = QStringLiteral("ScreenReaderEnabled");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallLimitMs = 5'000;
}  // namespace

DbusScreenReaderStatus::DbusScreenReaderStatus(QDBusConnection bus) : bus_(std::move(bus))
{
    bus_.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                 SLOT(properties_changed(QString, QVariantMap, QStringList)));
    // A bus that starts later (a screen reader started after this program) is read when it comes.
    auto* arrivals = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(arrivals, &QDBusServiceWatcher::serviceRegistered, this, [this] { read(); });
    read();
}

// Asks for the property without waiting: the answer, when it comes, counts as a change. The question
// never starts the accessibility bus: no bus, no screen reader; and a bus started by this question
// would slow every toolkit program started after it that finds it.
void DbusScreenReaderStatus::read()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get.setAutoStartService(false);
    get << kInterface << kProperty;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, kCallLimitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        if (value.typeId() == QMetaType::Bool)
            take(value.toBool());
    });
}

void DbusScreenReaderStatus::properties_changed(const QString& interface, const QVariantMap& changed,
                                                const QStringList& invalidated)
{
    if (interface != kInterface)
        return;
    const auto value = changed.find(kProperty);
    if (value != changed.end() && value->typeId() == QMetaType::Bool)
        take(value->toBool());
    else if (invalidated.contains(kProperty))
        read();
}

void DbusScreenReaderStatus::take(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    for (const auto& handler : handlers_)
        handler(enabled);
}

}  // namespace quendal::platform
