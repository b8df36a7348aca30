#include <gtest/gtest.h>

#include <QWebEnginePage>
#include <QWebEngineUrlScheme>

#include "context/identity.h"
#include "platform/qt/page_scheme_handler.h"
#include "platform/qt/web_window.h"
#include "tests/support/program.h"
#include "tests/webview/shell_harness.h"

namespace quendal {
namespace {

using test::ShellHarness;
using test::window_spec;

std::string current(ShellHarness& h, const std::string& label)
{
    return h.shell().current_url(label).value_or("");
}

// The program's pages are served from its asset table: the scheme is a secure origin of its own that
// the pages' requests may reach, and gives no page access to local files.
TEST(NavigationTest, ThePageSchemeGrantsNoLocalFileAccess)
{
    const QWebEngineUrlScheme scheme = QWebEngineUrlScheme::schemeByName(quendal::platform::kPageScheme);
    ASSERT_EQ(scheme.name(), QByteArray(quendal::platform::kPageScheme));
    EXPECT_FALSE(scheme.flags() & QWebEngineUrlScheme::LocalAccessAllowed);
    EXPECT_TRUE(scheme.flags() & QWebEngineUrlScheme::SecureScheme);
    EXPECT_TRUE(scheme.flags() & QWebEngineUrlScheme::CorsEnabled);
}

TEST(NavigationTest, APageCannotLeaveTheProgramsOriginNorOpenWindows)
{
    ShellHarness h;
    ASSERT_TRUE(h.open(window_spec("search", "probe.html?data=%7B%22a%22%3A1%7D")));
    EXPECT_EQ(current(h, "search"), "quendal://localhost/probe.html?data=%7B%22a%22%3A1%7D");
    // The page still sees its whole query.
    EXPECT_EQ(h.eval("search", "new URLSearchParams(location.search).get('data')").toString(), "{\"a\":1}");

    h.eval("search", "(window.open('quendal://localhost/probe.html'), true)");
    h.eval("search", "(document.getElementById('blank').click(), true)");

    h.eval("search", "(location.href = 'https://example.com/', true)");
    h.eval("search", "(location.href = 'data:text/html,<p>x</p>', true)");
    // Once a later call answers, the refused navigations are long decided.
    EXPECT_EQ(h.eval("search", "window.quendal.app.getVersion()").toString(),
              QString::fromUtf8(kVersion.data(), kVersion.size()));
    EXPECT_EQ(current(h, "search"), "quendal://localhost/probe.html?data=%7B%22a%22%3A1%7D");
    EXPECT_EQ(h.shell().window_labels(), std::vector<std::string>{"search"});

    // Moving within the origin is allowed.
    h.eval("search", "(location.href = 'frame-host.html', true)");
    EXPECT_TRUE(test::wait_until([&] { return current(h, "search") == "quendal://localhost/frame-host.html"; }));
}

TEST(NavigationTest, TheShellNavigatesAWindowAndMissingPagesAreNotFound)
{
    ShellHarness h;
    ASSERT_TRUE(h.open(window_spec("about", "probe.html")));
    ASSERT_TRUE(h.shell().navigate("about", "frame-host.html"));
    ASSERT_TRUE(h.wait_loaded("about"));
    EXPECT_EQ(current(h, "about"), "quendal://localhost/frame-host.html");

    ASSERT_TRUE(h.shell().navigate("about", "missing.html"));
    EXPECT_FALSE(h.wait_loaded("about"));
    EXPECT_EQ(h.pages().lookups("/missing.html"), 1);
    EXPECT_FALSE(h.shell().navigate("nowhere", "probe.html"));
}

TEST(NavigationTest, OurPagesFrameOurPagesButAForeignPageCannotFrameThem)
{
    ShellHarness h;
    // A foreign document (here a data address, an opaque origin) that frames one of our pages gets
    // nothing: the page is never even looked up. It goes first, before any own page was served and
    // kept ready.
    const std::string foreign =
        "data:text/html,<iframe id=f src='quendal://localhost/framed.html' "
        "onload='document.title=\"tried\"'></iframe>";
    ASSERT_TRUE(h.open(window_spec("notification", foreign)));
    ASSERT_TRUE(test::wait_until([&] { return h.eval("notification", "document.title").toString() == "tried"; }));
    EXPECT_EQ(h.pages().lookups("/framed.html"), 0);

    ASSERT_TRUE(h.open(window_spec("about", "frame-host.html")));
    EXPECT_TRUE(test::wait_until([&] { return h.pages().lookups("/framed.html") == 1; }));
}

TEST(NavigationTest, AForeignPageCannotBringOurPagesIntoItsWindow)
{
    ShellHarness h;
    const std::string foreign = "data:text/html,<title>foreign</title>";
    ASSERT_TRUE(h.open(window_spec("notification", foreign)));
    h.eval("notification", "(location.href = 'quendal://localhost/probe.html', true)");
    h.eval("notification", "fetch('quendal://localhost/probe.js').then(() => 'read', () => 'refused')");
    EXPECT_EQ(
        h.eval("notification", "fetch('quendal://localhost/probe.js').then(() => 'read', () => 'refused')").toString(),
        "refused");
    EXPECT_EQ(h.pages().lookups("/probe.html"), 0);
    EXPECT_EQ(h.pages().lookups("/probe.js"), 0);
}

}  // namespace
}  // namespace quendal
