/*
 * Checks which operations a page may call, decided from the window's label together with the
 * origin of the page now shown in it. A table runs label, page and operation through
 * WindowCapabilities, and smaller tests cover the two parts of that decision, label patterns and
 * origin classes. A separate table covers the addresses that may be handed to the desktop to open.
 * The refusals matter as much as the permissions, so a new operation or window needs rows for
 * both.
 */
#include <gtest/gtest.h>

#include "context/capabilities.h"

namespace quendal {
namespace {

// The portal's host comes from the build settings, so the tests set their own and do not depend on
// the configured one.
BuildSettings portal_settings()
{
    BuildSettings s;
    s.settings_portal_host = "portal.example.com";
    return s;
}

// One question to the capabilities and its expected answer. The label and the page vary
// independently, since neither of them alone is enough to grant anything.
struct Case {
    std::string label;
    std::string page;
    std::string call;  // a built-in operation, or "invoke:<command>"
    bool allowed;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the same
// namespace as Case. Without it a failing row would be printed as raw bytes instead of its label,
// page and operation.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.label << " @ " << c.page << " -> " << c.call;
}

class CapabilitiesTest : public ::testing::TestWithParam<Case> {};

TEST_P(CapabilitiesTest, DecidesByLabelAndCurrentOrigin)
{
    const WindowCapabilities capabilities(portal_settings());
    const Case& c = GetParam();
    // The prefix "invoke:" is seven characters long, so "invoke:logout" asks about the command
    // "logout". Anything without the prefix is asked as a built-in operation, including the empty
    // string in the last row.
    const bool allowed = c.call.starts_with("invoke:") ? capabilities.allows_command(c.label, c.page, c.call.substr(7))
                                                       : capabilities.allows_builtin(c.label, c.page, c.call);
    EXPECT_EQ(allowed, c.allowed);
}

// Carries a path and a query on purpose: the decision rests on the origin, so neither of them may
// change the answer.
constexpr const char* kOwn = "quendal://localhost/popup.html?data=%7B%7D";
constexpr const char* kPortal = "https://portal.example.com/quendal/settings?x=1";

// The refusal rows change one thing at a time. The portal lookalikes use the window "settings" and
// the operation app.version, a pair the real portal is allowed, so the refusal can come from
// nothing but the address. Upper case is treated differently in the two inputs: the host
// PORTAL.example.com is still the portal, while the label "Popup-1" is no popup window. When
// adding a row, keep its other two fields to values that are accepted elsewhere in the table.
INSTANTIATE_TEST_SUITE_P(
    Table, CapabilitiesTest,
    ::testing::Values(
        // Our own pages in every window of the program get every built-in operation and every command.
        Case{"popup-12", kOwn, "window.set_size", true}, Case{"popup-pool-0", kOwn, "window.set_position", true},
        Case{"popup-pool-3", kOwn, "window.current_monitor", true}, Case{"about", kOwn, "app.version", true},
        Case{"about", kOwn, "shell.open", true}, Case{"login", kOwn, "window.close", true},
        Case{"search", kOwn, "window.start_dragging", true}, Case{"settings", kOwn, "window.set_size", true},
        Case{"diagnostics", kOwn, "event.listen", true}, Case{"warmup", kOwn, "event.unlisten", true},
        Case{"notification", kOwn, "window.inner_size", true}, Case{"popup-12", kOwn, "invoke:xsi_call_action", true},
        Case{"settings", kOwn, "invoke:clear_cache_and_restart", true},
        Case{"diagnostics", kOwn, "invoke:log_from_page", true}, Case{"popup-7", kOwn, "window.set_focusable", true},
        Case{"settings", kPortal, "window.set_focusable", false},
        Case{"login", "quendal://localhost/login.html", "invoke:password_login", true},
        // A window of no known label gets nothing, even with our own page.
        Case{"stray", kOwn, "app.version", false}, Case{"stray", kOwn, "invoke:log_from_popup", false},
        Case{"popup", kOwn, "app.version", false}, Case{"Popup-1", kOwn, "app.version", false},
        // The settings portal in window "settings": the operations that neither move the window nor
        // reach the desktop, and only the commands that page needs.
        Case{"settings", kPortal, "app.version", true}, Case{"settings", kPortal, "window.close", true},
        Case{"settings", kPortal, "window.start_dragging", true}, Case{"settings", kPortal, "event.listen", true},
        Case{"settings", kPortal, "window.outer_position", true}, Case{"settings", kPortal, "window.set_size", false},
        Case{"settings", kPortal, "window.set_position", false}, Case{"settings", kPortal, "shell.open", false},
        Case{"settings", kPortal, "invoke:settings_page_ready", true},
        Case{"settings", kPortal, "invoke:open_panel", true}, Case{"settings", kPortal, "invoke:close_panel", true},
        Case{"settings", kPortal, "invoke:open_settings_window", true},
        Case{"settings", kPortal, "invoke:save_settings", false}, Case{"settings", kPortal, "invoke:logout", false},
        Case{"settings", kPortal, "invoke:log_from_popup", false},
        Case{"settings", kPortal, "invoke:log_from_page", false},
        // The portal in any other window gets nothing.
        Case{"search", kPortal, "app.version", false}, Case{"popup-1", kPortal, "invoke:settings_page_ready", false},
        // Lookalikes of the portal are other origins.
        Case{"settings", "http://portal.example.com/", "app.version", false},
        Case{"settings", "https://portal.example.com.evil.test/", "app.version", false},
        Case{"settings", "https://evil.test/?https://portal.example.com/", "app.version", false},
        Case{"settings", "https://portal.example.com:8443/", "app.version", false},
        Case{"settings", "https://user@portal.example.com/", "app.version", false},
        Case{"settings", "https://PORTAL.example.com/x", "app.version", true},
        // Any other page gets nothing, in any window.
        Case{"settings", "https://example.com/", "app.version", false},
        Case{"notification", "data:text/html,<p>update</p>", "app.version", false},
        Case{"notification", "data:text/html,<p>update</p>", "invoke:check_update_now", false},
        Case{"about", "about:blank", "app.version", false},
        Case{"about", "quendal://evil/about.html", "app.version", false},
        Case{"about", "quendal://localhost:99/about.html", "app.version", false},
        Case{"about", "http://localhost:1420/", "app.version", false},
        // Unknown operations are refused everywhere.
        Case{"about", kOwn, "window.set_title", false}, Case{"about", kOwn, "", false}));

TEST(CapabilitiesTest, WindowPatternsMatchWholeLabels)
{
    // A star may stand for nothing at all, so "popup-" matches, but the dash before it is
    // required: the table above refuses the plain label "popup".
    EXPECT_TRUE(label_matches("popup-*", "popup-"));
    EXPECT_TRUE(label_matches("popup-*", "popup-pool-12"));
    // The pattern is anchored at both ends. Text before the first literal part or after the last
    // one makes the match fail, as "about2" does for "about".
    EXPECT_FALSE(label_matches("popup-*", "xpopup-1"));
    EXPECT_FALSE(label_matches("about", "about2"));
    // With two stars the literal parts must appear in order and the last one must end the label:
    // "aXXbYYc" passes, and the same label without its final c does not.
    EXPECT_TRUE(label_matches("a*b*c", "aXXbYYc"));
    EXPECT_FALSE(label_matches("a*b*c", "aXXbYY"));
}

TEST(CapabilitiesTest, ClassifiesOrigins)
{
    const BuildSettings s = portal_settings();
    EXPECT_EQ(classify_page_origin("quendal://localhost/about.html", s), PageOrigin::Own);
    EXPECT_EQ(classify_page_origin("https://portal.example.com/", s), PageOrigin::SettingsPortal);
    // Text that cannot be read as an address, or is empty, falls into the class with no rights
    // instead of raising an error.
    EXPECT_EQ(classify_page_origin("not a url at all", s), PageOrigin::Other);
    EXPECT_EQ(classify_page_origin("", s), PageOrigin::Other);
    // The portal host is left at its default here. An address with an empty host must not be taken
    // for the portal just because none was set.
    BuildSettings no_portal;
    EXPECT_EQ(classify_page_origin("https:///", no_portal), PageOrigin::Other);
}

// An address and whether the desktop may be asked to open it.
struct OpenCase {
    std::string address;
    bool allowed;
};

class ShellOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ShellOpenTest, OpensOnlyWebMailAndTelephoneAddresses)
{
    // The address is added to the message because OpenCase has no printer of its own.
    EXPECT_EQ(shell_open_allowed(GetParam().address), GetParam().allowed) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(Table, ShellOpenTest,
                         ::testing::Values(OpenCase{"https://halverin.com/", true}, OpenCase{"http://a.b", true},
                                           OpenCase{"mailto:someone@example.com", true},
                                           OpenCase{"tel:+15551234", false}, OpenCase{"tel:15551234", true},
                                           OpenCase{"https://x", false}, OpenCase{"https://xy", true},
                                           OpenCase{"https://", false}, OpenCase{"https:///etc/passwd", false},
                                           OpenCase{"file:///etc/passwd", false}, OpenCase{"/usr/bin/xterm", false},
                                           OpenCase{"javascript:alert(1)", false}, OpenCase{"HTTPS://x.y", false},
                                           OpenCase{"ftp://x.y", false}, OpenCase{"https://a\nb", false},
                                           OpenCase{" https://a.b", false}, OpenCase{"", false},
                                           OpenCase{"https://a" + std::string(200000, 'b'), true}));

}  // namespace
}  // namespace quendal
