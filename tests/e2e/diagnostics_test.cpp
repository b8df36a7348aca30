#include <gtest/gtest.h>

#include <filesystem>

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include "tests/fake_service/fake_service.h"
#include "tests/support/call_road_program.h"
#include "tests/support/devtools_client.h"
#include "tests/support/home_instances.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
constexpr auto kLimit = std::chrono::seconds(60);
constexpr const char* kLoginPage = "quendal://localhost/login.html";
constexpr const char* kDiagnosticsPage = "quendal://localhost/diagnostics.html";

// A signed-out program with its DevTools endpoint and a loopback service of the test's own.
struct SignedOutProgram {
    SignedOutProgram()
    {
        EXPECT_TRUE(service.listen());
        EXPECT_NE(port, 0);
        program = std::make_unique<test::Program>(
            home.path(),
            std::map<std::string, std::string>{test::service_address(service),
                                               {"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(port)}});
        program->start();
    }

    std::string log() const { return test::read_file(home.data_dir() + "/quendal.log"); }

    // Connects `page` to the first page whose address starts with `prefix`, waiting for it.
    bool connect(test::DevtoolsPage& page, const std::string& prefix)
    {
        std::optional<std::string> socket;
        return test::wait_until([&] { return (socket = test::find_devtools_page(port, prefix)).has_value(); },
                                kLimit) &&
               page.connect(*socket);
    }

    test::TempHome home;
    test::InstanceSweeper sweeper{home.path()};
    test::FakeService service;
    int port = test::free_port();
    std::unique_ptr<test::Program> program;
};

// The sign-in page's "Trouble signing in?" link opens the health-check window, whose Send posts a
// report to the service without the session's token and shows the reference it logged.
TEST(DiagnosticsE2eTest, TheSignInLinkOpensTheWindowAndSendReachesTheService)
{
    SignedOutProgram p;
    p.service.on("POST", "/v1/quendal/diagnostics", test::Reply::json(200, "{}"));
    test::DevtoolsPage login;
    ASSERT_TRUE(p.connect(login, kLoginPage)) << p.program->output();
    ASSERT_TRUE(login.wait_for("!!document.getElementById('healthCheckLink')")) << p.log();
    ASSERT_TRUE(login.click("#healthCheckLink")) << p.log();

    test::DevtoolsPage diagnostics;
    ASSERT_TRUE(p.connect(diagnostics, kDiagnosticsPage)) << p.log();
    ASSERT_TRUE(diagnostics.wait_for("document.readyState === 'complete' && !!document.getElementById('runBtn')"));
    EXPECT_EQ(diagnostics.evaluate("document.title")->toString(), "Halverin Quendal - Health Check");
    EXPECT_EQ(diagnostics.evaluate("document.getElementById('results').textContent")->toString(),
              "No results yet. Click Run Health Check above.");

    ASSERT_TRUE(diagnostics.click("#runBtn"));
    ASSERT_TRUE(diagnostics.wait_for("document.getElementById('runBtn').textContent === 'Run Again'")) << p.log();

    // With a report shown the button sends it; without one the page's own command sends a report of
    // the same shape.
    const std::string fixture = R"({"generated_at":"2026-12-16T10:00:00+00:00","identity":{"logged_in":false}})";
    bool sent_fixture = false;
    if (!diagnostics.evaluate("document.getElementById('sendLogsBtn').disabled")->toBool()) {
        ASSERT_TRUE(diagnostics.click("#sendLogsBtn"));
        ASSERT_TRUE(diagnostics.wait_for("!!document.querySelector('#feedback .reference')")) << p.log();
    } else {
        const auto id = diagnostics.evaluate(QString::fromStdString(
            "window.quendal.invoke('send_logs_and_diag', {payload: " + nlohmann::json(fixture).dump() + "})"));
        ASSERT_TRUE(id.has_value()) << p.log();
        EXPECT_TRUE(QRegularExpression("^D-\\d{8}-\\d{6}-[0-9A-F]{4}$").match(id->toString()).hasMatch())
            << id->toString().toStdString();
        sent_fixture = true;
    }
    ASSERT_TRUE(test::wait_until([&] { return !p.service.requests_to("/v1/quendal/diagnostics").empty(); }, kLimit));
    const auto request = p.service.requests_to("/v1/quendal/diagnostics").front();
    EXPECT_EQ(request.header("authorization"), "");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_FALSE(request.body.isEmpty());
    if (sent_fixture)
        EXPECT_EQ(request.body.toStdString(), fixture);
    else
        EXPECT_TRUE(nlohmann::json::parse(request.body.toStdString(), nullptr, false).is_object());
    ASSERT_TRUE(test::wait_until(
        [&] { return p.log().find("DIAGNOSTICS: bundle sent submission_id=D-") != std::string::npos; }, kLimit))
        << p.log();
    EXPECT_TRUE(diagnostics.save_screenshot(test::e2e_screenshot_path("diagnostics")));

    // Opening it again through the panel command brings the same window forward: its page stays.
    ASSERT_TRUE(login.evaluate("window.quendal.invoke('open_panel', {screen: 'health'}).then(() => true, () => true)"));
    EXPECT_TRUE(diagnostics.connected());
    int diagnostics_pages = 0;
    for (const auto& target : test::devtools_pages(p.port))
        diagnostics_pages += target.url.starts_with(kDiagnosticsPage) ? 1 : 0;
    EXPECT_EQ(diagnostics_pages, 1);
}

// The tray's "Run Health Check" opens the same window.
TEST(DiagnosticsE2eTest, TheTrayEntryOpensTheWindow)
{
    test::TempHome home;
    const int port = test::free_port();
    ASSERT_NE(port, 0);
    test::Program program(home.path(), {{"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(port)},
                                        {"QUENDAL_TEST_TRAY_ENTRY", "health_check"}});
    program.start();
    const auto target = test::wait_for_devtools_page(
        port, [](const test::DevtoolsTarget& t) { return t.url.starts_with(kDiagnosticsPage); }, kLimit);
    ASSERT_TRUE(target.has_value()) << program.output();
    test::DevtoolsPage page;
    ASSERT_TRUE(page.connect(target->socket));
    ASSERT_TRUE(page.wait_for("document.readyState === 'complete' && !!document.getElementById('runBtn')"));
    EXPECT_EQ(page.evaluate("document.title")->toString(), "Halverin Quendal - Health Check");
}

// Clearing the cache restarts the program; the new instance removes the old webview data before it
// builds any webview, and makes the folder again at once.
TEST(DiagnosticsE2eTest, ClearingTheCacheRestartsWithAFreshWebviewFolder)
{
    SignedOutProgram p;
    test::DevtoolsPage login;
    ASSERT_TRUE(p.connect(login, kLoginPage)) << p.program->output();
    ASSERT_TRUE(login.wait_for("document.readyState === 'complete' && !!window.quendal")) << p.log();
    const fs::path webview = fs::path(p.home.data_dir()) / "webengine";
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(webview); }, kLimit));
    test::write_file((webview / "planted-marker").string(), "old");
    const auto first_pid = static_cast<std::uint32_t>(p.program->pid());

    login.send("Runtime.evaluate", {{"expression", "window.quendal.invoke('clear_cache_and_restart')"}});
    // The event loop turns while waiting, so that the request leaves for the page.
    ASSERT_TRUE(test::wait_until([&] { return p.log().find("CACHE: restarting app...") != std::string::npos; }, kLimit))
        << p.log();
    EXPECT_EQ(p.program->wait_for_exit(kLimit), 0) << p.log();
    EXPECT_NE(p.log().find("CACHE: clearing Qt WebEngine cache and restarting"), std::string::npos);

    ASSERT_TRUE(test::wait_until([&] { return p.log().find("CACHE: Qt WebEngine cache cleared") != std::string::npos; },
                                 kLimit))
        << p.log();
    EXPECT_FALSE(fs::exists(webview / "planted-marker"));
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(webview); }, kLimit)) << "the new instance makes it again";
    ASSERT_TRUE(test::wait_until(
        [&] {
            const auto instances = test::instances_with_home(p.home.path());
            return instances.size() == 1 && instances[0] != first_pid;
        },
        kLimit))
        << p.log();
    // The new instance comes up as the old one did.
    const auto logins = [&] {
        const std::string log = p.log();
        std::size_t count = 0;
        for (auto at = log.find("APP: no session, showing login"); at != std::string::npos;
             at = log.find("APP: no session, showing login", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(test::wait_until([&] { return logins() == 2; }, kLimit)) << p.log();
}

}  // namespace
}  // namespace quendal
