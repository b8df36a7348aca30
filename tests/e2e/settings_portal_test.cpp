#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "tests/support/devtools_client.h"
#include "tests/support/program.h"
#include "tests/support/signed_in_home.h"
#include "tests/support/test_authority.h"
#include "tests/support/tls_page_server.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;

constexpr char kPortalHost[] = "portal.test";
constexpr char kPortalAddress[] = "https://portal.test/quendal/settings";
constexpr char kPortalPath[] = "/quendal/settings";
constexpr char kBuiltInAddress[] = "quendal://localhost/settings.html";
constexpr char kFallbackLine[] =
    "PANEL: the settings page did not report itself up, falling back to the built-in screen";

// A portal page that says it is up as soon as its script runs, and notes the program's answer.
constexpr char kReadyPage[] = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Quendal test portal</title></head>
<body><p>Portal</p>
<script>
  window.quendal.invoke('settings_page_ready').then(
    () => { document.body.dataset.reported = 'yes'; },
    (error) => { document.body.dataset.reported = 'refused: ' + error; });
</script></body></html>)html";

// A portal page that loads but never says so.
constexpr char kQuietPage[] = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Quendal test portal</title></head>
<body><p>Portal</p></body></html>)html";

// True once the portal page stands loaded over https with the program's bridge in it.
constexpr char kPortalLoaded[] =
    "document.title === 'Quendal test portal' && location.protocol === 'https:' && "
    "typeof window.quendal === 'object' && typeof window.quendal.invoke === 'function'";

// The real program, signed in, opens its settings panel from the tray; the service's settings door
// names a page on the portal host, which a TLS server on loopback serves with a certificate of a
// throwaway authority. Only the program's HOME trusts that authority, and the webview resolves the
// portal host to the loopback server; the program itself runs unchanged.
class SettingsPortalTest : public ::testing::Test {
protected:
    void start_program(const QByteArray& page)
    {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
        ASSERT_TRUE(home.vault_ready());
        ASSERT_TRUE(authority.ready()) << authority.error();
        const auto trusted = authority.trust_in_home(home.path());
        ASSERT_TRUE(trusted) << trusted.error();
        portal = std::make_unique<test::TlsPageServer>(authority, page);
        ASSERT_TRUE(portal->listen());

        ASSERT_TRUE(service.listen());
        test::accept_stream(service, home.token());
        service.on("GET", "/v1/quendal/settings-door",
                   test::Reply::json(200, QByteArray(R"({"data":{"url":")") + kPortalAddress + R"("}})"));

        devtools_port = test::free_port();
        ASSERT_NE(devtools_port, 0);
        // The webview splits its flags at blanks outside quotes.
        const std::string resolve = "--host-resolver-rules=\"MAP " + std::string(kPortalHost) +
                                    ":443 127.0.0.1:" + std::to_string(portal->port()) + "\"";
        program = std::make_unique<test::Program>(
            home.path(), std::map<std::string, std::string>{
                             {"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(devtools_port)},
                             {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu " + resolve},
                             {"QUENDAL_SETTINGS_PORTAL_HOST", kPortalHost},
                             {"QUENDAL_TEST_TRAY_ENTRY", "settings"},
                             test::service_address(service),
                         });
        program->start();
    }

    bool served(const char* path) const
    {
        return std::find(portal->paths().begin(), portal->paths().end(), QByteArray(path)) != portal->paths().end();
    }

    bool has_page(const std::string& prefix) const
    {
        return test::find_devtools_page(devtools_port, prefix).has_value();
    }

    // Connects to the portal page once it is listed and waits for `expression` to hold in it.
    bool portal_page_shows(test::DevtoolsPage& page, const char* expression)
    {
        const auto target = test::wait_for_devtools_page(
            devtools_port, [](const test::DevtoolsTarget& t) { return t.url.starts_with(kPortalAddress); }, 90s);
        return target && page.connect(target->socket) && page.wait_for(QString::fromLatin1(expression), 60s);
    }

    test::FakeService service;
    test::SignedInHome home{"e2e-portal-" + std::to_string(::getpid()) + "@example.com", "tok-portal"};
    test::TestAuthority authority{kPortalHost};
    std::unique_ptr<test::TlsPageServer> portal;
    int devtools_port = 0;
    std::unique_ptr<test::Program> program;
};

TEST_F(SettingsPortalTest, APortalPageThatReportsReadyStays)
{
    start_program(kReadyPage);
    test::DevtoolsPage page;
    ASSERT_TRUE(portal_page_shows(page, kPortalLoaded)) << home.log() << program->output();
    EXPECT_TRUE(home.logged("PANEL: settings opened (the portal page)")) << home.log();
    EXPECT_TRUE(test::wait_until([&] { return home.logged("PANEL: the settings page reported itself up"); }, 30s))
        << home.log();
    const auto reported = page.evaluate("document.body.dataset.reported");
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->toString(), "yes");

    // The program gives the page 8 s from its opening; the page's own clock shows when that is well
    // past (it starts after the program's timer did).
    EXPECT_TRUE(page.wait_for("performance.now() > 14000", 60s));
    EXPECT_FALSE(home.logged(kFallbackLine)) << home.log();
    EXPECT_TRUE(has_page(kPortalAddress));
    EXPECT_FALSE(has_page(kBuiltInAddress));

    const auto door = service.requests_to("/v1/quendal/settings-door");
    ASSERT_FALSE(door.empty());
    EXPECT_EQ(door.front().header("authorization"), "Bearer tok-portal");
    EXPECT_TRUE(served(kPortalPath));
}

TEST_F(SettingsPortalTest, APortalPageThatNeverReportsIsReplacedByTheBuiltInScreen)
{
    start_program(kQuietPage);
    // The browser asks for the page only once the certificate has passed its checks.
    ASSERT_TRUE(test::wait_until([&] { return served(kPortalPath); }, 90s)) << home.log() << program->output();
    EXPECT_TRUE(home.logged("PANEL: settings opened (the portal page)")) << home.log();

    EXPECT_TRUE(test::wait_until([&] { return home.logged(kFallbackLine); }, 60s)) << home.log();
    EXPECT_TRUE(test::wait_until([&] { return has_page(kBuiltInAddress) && !has_page(kPortalAddress); }, 60s))
        << home.log();
    EXPECT_FALSE(home.logged("PANEL: the settings page reported itself up")) << home.log();
    EXPECT_FALSE(home.logged("PANEL: fallback failed")) << home.log();
}

}  // namespace
}  // namespace quendal
