/*
 * Judges an address by its parsed scheme and host, not by a text prefix. The one-argument form
 * passes is_test_build() as the loopback allowance.
 */
#include "core/secure_address.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include "context/build_settings.h"

namespace quendal {

bool is_secure_address(std::string_view address)
{
    return is_secure_address(address, is_test_build());
}

bool is_secure_address(std::string_view address, bool allow_plain_loopback)
{
    const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    if (!allow_plain_loopback || (scheme != QLatin1String("http") && scheme != QLatin1String("ws")))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

}  // namespace quendal
