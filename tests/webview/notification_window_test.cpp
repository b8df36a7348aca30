/*
 * Runs show_notification_window against the real shell of a ShellHarness and reads the resulting
 * page back by script. The shell reaches the function under test through an AppHandle, so that
 * field is set before the first call. Since the call only starts a load, each test waits for it
 * with wait_loaded before it reads or clicks.
 */
#include <gtest/gtest.h>

#include "core/app_handle.h"
#include "maintenance/notification_window.h"
#include "platform/qt/web_window.h"
#include "tests/support/program.h"
#include "tests/webview/shell_harness.h"

namespace quendal {
namespace {

using test::ShellHarness;

// The selector is pasted between single quotes, so it must hold none itself. If nothing matches,
// the script throws and the text returned starts with "rejected: ", which makes the comparison
// fail instead of passing on an empty string.
std::string text_of(ShellHarness& h, const std::string& selector)
{
    return h.eval(kNotificationLabel, "document.querySelector('" + selector + "').textContent")
        .toString()
        .toStdString();
}

TEST(NotificationWindowPageTest, ShowsTheMessageLiterallyAndASecondNoticeReplacesTheFirst)
{
    ShellHarness h;
    AppHandle app;
    app.shell = &h.shell();

    // Besides markup, the text holds characters that mean something in an address: an unescaped #
    // would cut the message off there, and a bare % could be read as an escape.
    const std::string hostile = "Update failed: <b>bold</b> & 'quoted' #1 at 100% <script>x()</script>";
    show_notification_window(app, hostile);
    ASSERT_TRUE(h.wait_loaded(kNotificationLabel));
    EXPECT_EQ(text_of(h, "p"), hostile);
    EXPECT_EQ(h.eval(kNotificationLabel, "document.querySelectorAll('b, script').length").toInt(), 0);
    EXPECT_EQ(text_of(h, "h3"), "Quendal");
    EXPECT_EQ(text_of(h, "button"), "OK");
    auto* window = h.shell().window(kNotificationLabel);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle().toStdString(), "Halverin Quendal");
    EXPECT_EQ(window->size(), QSize(300, 140));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());

    show_notification_window(app, "Quendal v0.11.5 is up to date.");
    ASSERT_TRUE(h.wait_loaded(kNotificationLabel));
    EXPECT_EQ(text_of(h, "p"), "Quendal v0.11.5 is up to date.");
    const auto labels = h.shell().window_labels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), std::string(kNotificationLabel)), 1);
    // The page reaches no host command: it is not one of the program's pages.
    EXPECT_TRUE(h.requests.empty());
}

TEST(NotificationWindowPageTest, TheOkButtonClosesTheWindow)
{
    ShellHarness h;
    AppHandle app;
    app.shell = &h.shell();
    show_notification_window(app, "Update check failed: timed out");
    ASSERT_TRUE(h.wait_loaded(kNotificationLabel));
    // The answer is ignored, because the click may take away the page that would give it.
    h.eval(kNotificationLabel, "document.querySelector('button').click()");
    EXPECT_TRUE(test::wait_until([&] { return !h.shell().has_window(kNotificationLabel); }));
}

}  // namespace
}  // namespace quendal
