/*
 * Moves a standby window to the address of a call's popup page. The new address is derived from
 * the one the window shows now, and if it can't be read, built or navigated to, a script sets the
 * page's location instead.
 */
#include "calls/standby_navigation.h"

#include <QUrl>

#include "core/local_log.h"
#include "platform/shell.h"

namespace quendal {

std::optional<std::string> call_page_address(const std::string& current, const std::string& encoded_data)
{
    QUrl url(QString::fromStdString(current), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    url.setPath(QStringLiteral("/popup.html"));
    // Replaces the whole query: `?data=old#top` with the record `%7B%7D` becomes `?data=%7B%7D`,
    // the fragment being cleared below.
    url.setQuery(QStringLiteral("data=") + QString::fromStdString(encoded_data), QUrl::StrictMode);
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded).toStdString();
}

void navigate_standby(AppHandle app, const std::string& label, const std::string& logged_id,
                      const std::string& encoded_data)
{
    const std::string prefix = "POPUP POOL NAV: call_id=" + logged_id + " label=" + label;
    const auto current = app.shell->current_url(label);
    std::optional<std::string> address;
    if (current)
        address = call_page_address(*current, encoded_data);
    if (!address) {
        write_log(prefix + " url() failed, falling back to eval");
    } else if (auto navigated = app.shell->navigate(label, *address); navigated) {
        write_log(prefix + " \xE2\x86\x92 navigate() ok");
        return;
    } else {
        write_log(prefix + " navigate() err: " + navigated.error() + ", falling back to eval");
    }
    std::string quoted;
    // The data lands inside a single-quoted script string, where a bare quote would end it early:
    // `it's` is written as `it\'s`.
    for (char c : encoded_data) {
        if (c == '\\' || c == '\'')
            quoted += '\\';
        quoted += c;
    }
    (void)app.shell->evaluate_script(label, "window.location.href = 'popup.html?data=" + quoted + "';");
}

}  // namespace quendal
