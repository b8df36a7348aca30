/*
 * Drives the real program through a sign-in against a fake HTTP service, then starts it again on
 * the same home directory. The login page is worked by scripts sent over the web engine's remote
 * debugging port, and progress is found by polling the page or the log. What the service was sent
 * and what it answered are then compared with the session file, the credential vault and the log.
 * The first program has to be gone before the second starts, because both use the same data
 * folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "context/identity.h"
#include "platform/qt/keychain_vault.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using test::Reply;

// The real program without a saved session: the sign-in window opens, the user signs in through its
// page, the session lands in the file and the password in the real credential vault, and the next
// start resumes without asking.
class SignInEndToEndTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running at all, so a missing bus shows up as
    // this message and not as a timeout later.
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
    }

    // The vault entry is kept by the keyring, not under the temporary home, so it would outlive
    // the test. The result is dropped because a test that failed before signing in has nothing to
    // remove.
    void TearDown() override { (void)QCoro::waitFor(vault.remove(account)); }

    std::string log() const { return test::read_file(home.data_dir() + "/quendal.log"); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

    // Runs a script in the page and says whether it answered true.
    static bool holds(test::DevtoolsPage& page, const QString& expression)
    {
        // A script that gives no value counts as false, so a poll just tries again.
        const auto value = page.evaluate(expression);
        return value && value->toBool();
    }

    test::TempHome home;
    // Opened under the program's own identifier, so that it finds the entry the program writes.
    platform::KeychainVault vault{std::string(kIdentifier)};
    std::string account = "e2e-sign-in-" + std::to_string(::getpid()) + "@example.com";
};

TEST_F(SignInEndToEndTest, SigningInThroughThePageStoresTheSessionAndTheNextStartResumesIt)
{
    test::FakeService service;
    ASSERT_TRUE(service.listen());
    service.on("POST", "/v1/quendal/auth/check", Reply::json(200, R"({"social_signin": false})"));
    // The token, extension 201 and group g1 are looked for again below, in session.json and in the
    // success line of the log.
    const nlohmann::json answer = {{"data",
                                    {{"session_token", "e2e-token"},
                                     {"user_id", account},
                                     {"extension", "201"},
                                     {"group_id", "g1"},
                                     {"xsi_base_url", "https://xsi.invalid"},
                                     {"expires_at", "2030-01-01"}}}};
    service.on("POST", "/v1/quendal/auth", Reply::json(200, QByteArray::fromStdString(answer.dump())));

    // Picked before the start because the program learns its debugging port from its environment;
    // 0 means that none was found.
    const int port = test::free_port();
    ASSERT_NE(port, 0);
    {
        test::Program program(home.path(), {{"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(port)},
                                            test::service_address(service)});
        program.start();
        std::optional<std::string> socket;
        ASSERT_TRUE(test::wait_until(
            [&] {
                // The assignment keeps the address found by the successful poll, so the socket has
                // a value once the wait has passed.
                return program.running() && (socket = test::find_devtools_page(port, "quendal://localhost/login.html"));
            },
            std::chrono::seconds(60)))
            << log() << program.output();

        test::DevtoolsPage page;
        ASSERT_TRUE(page.connect(*socket));
        // The page can be listed before its document has loaded, and the scripts below need its
        // elements to exist.
        ASSERT_TRUE(test::wait_until([&] { return holds(page, "document.readyState === 'complete'"); }));
        const QString typed = QString::fromStdString(account);
        // The account goes into the script unescaped, which works because it holds no quote or
        // backslash. The closing "true" gives the script a value to return, as click() has none.
        ASSERT_TRUE(page.evaluate("document.getElementById('userId').value = '" + typed +
                                  "'; document.getElementById('continueBtn').click(); true"));
        ASSERT_TRUE(test::wait_until([&] {
            return holds(page, "!document.getElementById('passwordStep').classList.contains('hidden')");
        })) << log()
            << program.output();
        ASSERT_TRUE(
            page.evaluate("document.getElementById('password').value = 'e2e-pw'; "
                          "document.getElementById('loginBtn').click(); true"));
        // The checks after this wait read the files, vault and log once without polling, so they
        // depend on the sign-in having finished.
        ASSERT_TRUE(test::wait_until([&] {
            return holds(page, "!document.getElementById('successPanel').classList.contains('hidden')");
        })) << log()
            << program.output();

        const auto sign_ins = service.requests_to("/v1/quendal/auth");
        // One click must give one request; the earlier check goes to a path of its own and is not
        // counted here.
        ASSERT_EQ(sign_ins.size(), 1u);
        // Compared as parsed JSON, so key order does not matter but an extra field would fail.
        EXPECT_EQ(nlohmann::json::parse(sign_ins[0].body.toStdString()),
                  (nlohmann::json{{"password", "e2e-pw"}, {"user_id", account}}));
        const std::string file = test::read_file(home.data_dir() + "/session.json");
        ASSERT_FALSE(file.empty()) << log();
        EXPECT_EQ(nlohmann::json::parse(file)["session_token"], "e2e-token");
        EXPECT_EQ(file.find("e2e-pw"), std::string::npos);
        // The mask drops the set-id and sticky bits; what is left must be exactly 0600.
        EXPECT_EQ(fs::status(home.data_dir() + "/session.json").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(QCoro::waitFor(vault.get(account)).value_or(""), "e2e-pw");
        EXPECT_TRUE(logged("LOGIN SUCCESS: user=" + account + " ext=201 group=g1"));
        EXPECT_FALSE(logged("e2e-pw"));
        // Left running, this instance would make the next launch end as a duplicate.
        program.kill();
    }

    // This is a length in bytes: with 5000 bytes logged so far, the searches below start at offset
    // 5000. Without it the first run's own "no session" line would fail the last check.
    const auto lines_before = log().size();
    test::Program again(home.path(), {test::service_address(service)});
    again.start();
    ASSERT_TRUE(test::wait_until(
        [&] { return log().find("APP: resuming with saved session", lines_before) != std::string::npos; },
        std::chrono::seconds(60)))
        << log() << again.output();
    EXPECT_EQ(log().find("APP: no session, showing login", lines_before), std::string::npos);
}

}  // namespace
}  // namespace quendal
