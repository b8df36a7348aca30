#include "platform/missing_secret.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>

namespace quendal::platform {

namespace {

using Attributes = QMap<QString, QString>;

constexpr int kSearchTimeoutMs = 25'000;

}  // namespace

// Asks the Secret Service for items carrying the attributes QtKeychain files its entries under
// ("user" = the account, "server" = the service id). The answer lists unlocked and locked items
// apart, so an entry in a locked collection is found without unlocking it.
std::optional<VaultError> unconfirmed_absence(const std::string& service, const std::string& account)
{
    qDBusRegisterMetaType<Attributes>();
    QDBusMessage search = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                         "org.freedesktop.Secret.Service", "SearchItems");
    Attributes attributes;
    attributes.insert("user", QString::fromStdString(account));
    attributes.insert("server", QString::fromStdString(service));
    search << QVariant::fromValue(attributes);

    const QDBusMessage answer = QDBusConnection::sessionBus().call(search, QDBus::Block, kSearchTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2)
        return VaultError{VaultError::Kind::Failed,
                          "the secret store could not be searched: " + answer.errorMessage().toStdString()};
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(1));
    if (!locked.isEmpty())
        return VaultError{VaultError::Kind::Failed, "the secret store is locked"};
    if (!unlocked.isEmpty())
        return VaultError{VaultError::Kind::Failed, "the secret store holds the entry but did not give it"};
    return std::nullopt;
}

}  // namespace quendal::platform
