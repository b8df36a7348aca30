#include "context/link_address.h"

#include <algorithm>
#include <array>

#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace quendal {

namespace {

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The schemes that may be opened at all; anything else (file:, a custom scheme that starts a
// program) is refused.
bool opens_with_handler(std::string_view url)
{
    static constexpr std::array<std::string_view, 4> kSchemes = {"http:", "https:", "mailto:", "tel:"};
    return std::any_of(kSchemes.begin(), kSchemes.end(), [&](std::string_view scheme) {
        return url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(),
                                                         [](char s, char c) { return ascii_lower(c) == s; });
    });
}

// A mail link is rebuilt from the fields a message needs: anything else a mail program may honour
// (an attachment of a local file, a header of its own) is dropped.
std::string rebuilt_mail_link(const QUrl& url)
{
    static constexpr std::array<std::string_view, 5> kFields = {"to", "cc", "bcc", "subject", "body"};
    std::string rebuilt = "mailto:" + url.path(QUrl::FullyEncoded).toStdString();
    std::string query;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyEncoded)) {
        const std::string key = name.toLower().toStdString();
        if (std::find(kFields.begin(), kFields.end(), key) == kFields.end())
            continue;
        query += (query.empty() ? "" : "&") + name.toStdString() + "=" + value.toStdString();
    }
    return query.empty() ? rebuilt : rebuilt + "?" + query;
}

QUrl parsed(std::string_view url)
{
    return QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::TolerantMode);
}

}  // namespace

std::expected<std::string, std::string> address_to_open(std::string_view url)
{
    if (!opens_with_handler(url))
        return std::unexpected(std::string("the address's scheme may not be opened"));
    const bool blank_or_control =
        std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
    const QUrl address = parsed(url);
    if (blank_or_control || !address.isValid())
        return std::unexpected(std::string("the address is not valid"));
    const QString scheme = address.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && address.host().isEmpty())
        return std::unexpected(std::string("the address is not valid"));
    if (scheme == QLatin1String("mailto"))
        return rebuilt_mail_link(address);
    return std::string(url);
}

std::string address_for_log(std::string_view url)
{
    const QUrl address = parsed(url);
    if (!address.isValid() || address.scheme().isEmpty())
        return "(unreadable address)";
    std::string text = address.scheme().toLower().toStdString() + ":";
    const QString path = address.path(QUrl::FullyEncoded);
    if (address.host().isEmpty())
        return text + " (path " + std::to_string(path.size()) + ")";
    // A web address without a path has the path "/", as the pages count it.
    text += "//" + address.host(QUrl::FullyEncoded).toStdString();
    return text + " (path " + std::to_string(std::max<qsizetype>(path.size(), 1)) + ")";
}

}  // namespace quendal
