#include "platform/missing_secret.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QMap>

namespace quendal::platform {

namespace {

using Attributes = QMap<QString, QString>;

}  // namespace

// Asks the Secret Service for items carrying the attributes QtKeychain files its entries under
// ("user" = the account, "server" = the service id). The answer lists unlocked and locked items
// apart, so an entry in a locked collection is found without unlocking it.
QCoro::Task<std::optional<VaultError>> unconfirmed_absence(std::string service, std::string account,
                                                           std::chrono::milliseconds limit)
{
    qDBusRegisterMetaType<Attributes>();
    QDBusMessage search = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                         "org.freedesktop.Secret.Service", "SearchItems");
    Attributes attributes;
    attributes.insert("user", QString::fromStdString(account));
    attributes.insert("server", QString::fromStdString(service));
    search << QVariant::fromValue(attributes);

    // The bus ends the call itself after the limit; the watcher's own limit covers a bus that does not.
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(search, static_cast<int>(limit.count())));
    if (!watcher.isFinished() && !co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished, limit))
        co_return vault_no_answer(limit);
    const QDBusMessage answer = watcher.reply();
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2)
        co_return VaultError{VaultError::Kind::Failed,
                             "the secret store could not be searched: " + answer.errorMessage().toStdString()};
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(1));
    if (!locked.isEmpty())
        co_return VaultError{VaultError::Kind::Failed, "the secret store is locked"};
    if (!unlocked.isEmpty())
        co_return VaultError{VaultError::Kind::Failed, "the secret store holds the entry but did not give it"};
    co_return std::nullopt;
}

}  // namespace quendal::platform
