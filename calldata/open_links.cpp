#include "calldata/open_links.h"

#include <algorithm>
#include <array>

#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <string_view>

#include "core/text.h"
#include "platform/system.h"

namespace quendal {

namespace {

// The schemes the pages may open with the desktop's handler; anything else (file:, a custom scheme
// that starts a program) is refused.
bool opens_with_handler(std::string_view url)
{
    static constexpr std::array<std::string_view, 4> kSchemes = {"http:", "https:", "mailto:", "tel:"};
    for (const auto scheme : kSchemes) {
        if (url.size() < scheme.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i) {
            const char c = url[i];
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == scheme[i];
        }
        if (same)
            return true;
    }
    return false;
}

// A mail link is rebuilt from the fields a message needs: anything else a mail program may honour
// (an attachment of a local file, a header of its own) is dropped.
std::string rebuilt_mail_link(const QUrl& url)
{
    static constexpr std::array<std::string_view, 5> kFields = {"to", "cc", "bcc", "subject", "body"};
    std::string rebuilt = "mailto:" + url.path(QUrl::FullyEncoded).toStdString();
    std::string query;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyEncoded)) {
        const std::string key = ascii_lower(name.toStdString());
        if (std::find(kFields.begin(), kFields.end(), key) == kFields.end())
            continue;
        query += (query.empty() ? "" : "&") + name.toStdString() + "=" + value.toStdString();
    }
    return query.empty() ? rebuilt : rebuilt + "?" + query;
}

}  // namespace

std::expected<std::string, std::string> address_to_open(std::string_view url)
{
    if (!opens_with_handler(url))
        return std::unexpected(std::string("the address's scheme may not be opened"));
    const bool blank_or_control =
        std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::TolerantMode);
    if (blank_or_control || !parsed.isValid())
        return std::unexpected(std::string("the address is not valid"));
    const std::string scheme = parsed.scheme().toLower().toStdString();
    if ((scheme == "http" || scheme == "https") && parsed.host().isEmpty())
        return std::unexpected(std::string("the address is not valid"));
    if (scheme == "mailto")
        return rebuilt_mail_link(parsed);
    return std::string(url);
}

std::expected<void, std::string> shell_open_url(AppHandle app, const std::string& url)
{
    const auto address = address_to_open(url);
    if (!address)
        return std::unexpected("Fallback open failed: " + address.error());
    if (auto started = app.system->start_detached("xdg-open", {*address}); !started)
        return std::unexpected("Fallback open failed: " + started.error());
    return {};
}

}  // namespace quendal
