/*
 * Starts the program with an environment variable that names a tray entry, then checks what
 * choosing it did. Quitting is judged by the exit code and the log. Logging out needs a session
 * file and a vault entry put in place before the start, and is judged by both being gone while the
 * program runs on and shows its login page.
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
#include "tests/support/signed_in_home.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;

// The real program's tray menu, its entries chosen through the menu the tray icon carries (a test
// build lets QUENDAL_TEST_TRAY_ENTRY pick one once the set-up step has run).
class TrayEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made ahead of the program because the logout test writes its session file here before
        // the start. The mode is set explicitly, so it is 0700 whatever the umask.
        fs::create_directories(home.data_dir());
        fs::permissions(home.data_dir(), fs::perms::owner_all);
    }

    std::string log() const { return test::read_file(home.data_dir() + "/quendal.log"); }

    test::TempHome home;
};

TEST_F(TrayEndToEndTest, QuitEndsTheProgramWithCodeZero)
{
    test::Program program(home.path(), {{"QUENDAL_TEST_TRAY_ENTRY", "quit"}});
    program.start();
    const auto code = program.wait_for_exit(std::chrono::seconds(60));
    // No value means the program was still running after 60 seconds; the check has to come before
    // the code is read.
    ASSERT_TRUE(code) << program.output();
    EXPECT_EQ(*code, 0) << program.output();
    EXPECT_TRUE(log().contains("APP QUIT")) << log();
}

TEST_F(TrayEndToEndTest, LogoutClearsTheSessionAndTheVaultEntryAndOpensSignIn)
{
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
    const std::string account = "e2e-tray-" + std::to_string(::getpid());
    platform::KeychainVault vault{std::string(kIdentifier)};
    // The entry must exist beforehand, or its absence after the logout would prove nothing.
    ASSERT_TRUE(QCoro::waitFor(vault.set(account, "secret")));
    const nlohmann::json stored = test::saved_session(account, "tok-e2e");
    const std::string session_file = home.data_dir() + "/session.json";
    // Written before the start, since the program looks for a saved session while starting.
    test::write_file(session_file, stored.dump(2));

    const int port = test::free_port();
    ASSERT_NE(port, 0);
    test::Program program(home.path(), {{"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(port)},
                                        {"QUENDAL_TEST_TRAY_ENTRY", "login_logout"}});
    program.start();

    // The checks from here on are EXPECTs: a failing ASSERT would leave the function and skip the
    // vault clean-up at its end.
    EXPECT_TRUE(test::wait_until([&] { return log().contains("LOGOUT via menu"); }, std::chrono::seconds(60)))
        << program.output();
    EXPECT_TRUE(log().contains("APP: resuming with saved session")) << log();
    // The menu is rebuilt after the line above is written: wait for it rather than race it.
    EXPECT_TRUE(test::wait_until([&] { return log().contains("TRAY MENU rebuilt (logged_in=false)"); },
                                 std::chrono::seconds(60)))
        << log();
    EXPECT_FALSE(fs::exists(session_file));
    const auto entry = QCoro::waitFor(vault.get(account));
    EXPECT_FALSE(entry) << "the vault entry is still there";
    // The error may be read only when there is no value. Asking for not_found tells a removed
    // entry from a vault that could not be read.
    if (!entry) {
        EXPECT_TRUE(entry.error().not_found());
    }
    // The program must still be running: logging out leads back to sign-in and does not end it.
    EXPECT_TRUE(test::wait_until(
        [&] { return program.running() && test::find_devtools_page(port, "quendal://localhost/login.html"); },
        std::chrono::seconds(60)))
        << program.output();
    (void)QCoro::waitFor(vault.remove(account));
}

}  // namespace
}  // namespace quendal
