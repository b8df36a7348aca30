/*
 * Shows a short message in a small window whose whole page travels inside a data address. The
 * message is escaped and set between two fixed halves of HTML, the address goes into a window
 * description, and the shell creates the window under one fixed label, so at most one notification
 * is meant to be open.
 */
#include "maintenance/notification_window.h"

#include <QUrl>

#include "core/local_log.h"

namespace quendal {

namespace {

// The page's own "#" signs are already written as %23, because the halves are joined on after the
// message has been escaped.
constexpr char kPageHead[] =
    "data:text/html,<html><body style='font-family:Montserrat,Segoe UI,sans-serif;display:flex;align-items:center;"
    "justify-content:center;height:100vh;margin:0;background:%23f8f8f8'><div style='text-align:center;padding:20px'>"
    "<h3 style='color:%231B2A4A;margin:0 0 10px;font-size:14px'>Quendal</h3><p style='color:%23333;margin:0;"
    "font-size:13px'>";
constexpr char kPageTail[] =
    "</p><p style='margin-top:16px'><button onclick='window.close()' style='background:%231B2A4A;color:white;"
    "border:none;padding:6px 24px;border-radius:6px;font-size:12px;cursor:pointer'>OK</button></p></div></body>"
    "</html>";

// The search resumes behind the inserted text; otherwise replacing "&" with "&amp;" would find its
// own "&" forever. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string notification_page_address(const std::string& message)
{
    std::string escaped = message;
    // "&" goes first, or the "&" of "&lt;" would be escaped again. "%" must likewise precede "#",
    // or %23 would become %2523. "it's 5%" ends as "it&%2339;s 5%25".
    replace_all(escaped, "&", "&amp;");
    replace_all(escaped, "<", "&lt;");
    replace_all(escaped, "'", "&#39;");
    // In a data address "%" starts an escape and "#" ends the page: both are sent encoded so that
    // the message is shown as it was written.
    replace_all(escaped, "%", "%25");
    replace_all(escaped, "#", "%23");
    return std::string(kPageHead) + escaped + kPageTail;
}

platform::WindowSpec notification_window_spec(const std::string& page_address)
{
    // `page_may_close` goes with the page's OK button, which calls window.close().
    return platform::WindowSpec{
        .label = kNotificationLabel,
        .page = page_address,
        .title = "Halverin Quendal",
        .inner_size = {300, 140},
        .center = true,
        .resizable = false,
        .decorations = true,
        .page_may_close = true,
    };
}

void show_notification_window(AppHandle app, const std::string& message)
{
    const std::string address = notification_page_address(message);
    // The label is reused, so the old window has to go before a new one is created.
    if (app.shell->has_window(kNotificationLabel))
        (void)app.shell->close(kNotificationLabel);
    const QUrl url(QString::fromStdString(address));
    if (!url.isValid()) {
        write_log("NOTIFICATION: failed to parse URL: " + url.errorString().toStdString());
        return;
    }
    (void)app.shell->create_window(notification_window_spec(address));
}

}  // namespace quendal
