/*
 * Writes a session file into a temporary home, starts the real program there and reads from its
 * log whether it resumed the session or showed the login. The three tests differ in where the
 * password lies: in the vault, nowhere, or in the session file itself. Vault and file must be
 * filled before the start, since the program looks at them as it comes up.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "context/identity.h"
#include "platform/qt/keychain_vault.h"
#include "tests/support/program.h"
#include "tests/support/signed_in_home.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The real program finds a saved session at start and checks it against the real credential vault
// (the Secret Service that scripts/test provides).
class SavedSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
        fs::create_directories(home.data_dir());
        fs::permissions(home.data_dir(), fs::perms::owner_all);
    }

    // Runs after a failed test too, so the entry does not stay behind in the vault; the result is
    // ignored because one test never stores a password.
    void TearDown() override { (void)QCoro::waitFor(vault.remove(account)); }

    void save(const json& changes = json::object())
    {
        json stored = test::saved_session(account, "tok-e2e");
        // Each change replaces or adds a top-level key, so {"xsi_password": "legacy-pw"} puts that
        // password in the file.
        for (const auto& [key, value] : changes.items())
            stored[key] = value;
        test::write_file(session_file(), stored.dump(2));
    }

    bool start_and_wait_for(const std::string& line)
    {
        program.start();
        return test::wait_until([&] { return log().find(line) != std::string::npos; });
    }

    std::string session_file() const { return home.data_dir() + "/session.json"; }
    std::string log() const { return test::read_file(home.data_dir() + "/quendal.log"); }

    test::TempHome home;
    test::Program program{home.path()};
    platform::KeychainVault vault{std::string(kIdentifier)};
    // The pid and the test name give each test its own vault entry, as the vault outlives the
    // temporary home.
    std::string account =
        "e2e-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(SavedSessionTest, APasswordInTheVaultResumesTheSession)
{
    ASSERT_TRUE(QCoro::waitFor(vault.set(account, "pw")));
    save();
    ASSERT_TRUE(start_and_wait_for("APP: resuming with saved session")) << log() << program.output();
    EXPECT_TRUE(fs::exists(session_file()));
}

TEST_F(SavedSessionTest, NoPasswordInTheVaultDropsTheSession)
{
    save();
    ASSERT_TRUE(start_and_wait_for("APP: no session, showing login")) << log() << program.output();
    EXPECT_NE(
        log().find("KEYRING: no password for user '" + account + "', session can't do XSI call control, invalidating"),
        std::string::npos)
        << log();
    EXPECT_FALSE(fs::exists(session_file()));
}

TEST_F(SavedSessionTest, ALegacyPasswordMovesFromTheFileIntoTheVault)
{
    save({{"xsi_password", "legacy-pw"}});
    ASSERT_TRUE(start_and_wait_for("APP: resuming with saved session")) << log() << program.output();

    EXPECT_NE(log().find("KEYRING: migrated legacy plaintext password to credential vault"), std::string::npos);
    // A missing entry becomes an empty string, so a password that was not moved shows as a
    // mismatch.
    EXPECT_EQ(QCoro::waitFor(vault.get(account)).value_or(""), "legacy-pw");
    const std::string file = test::read_file(session_file());
    EXPECT_EQ(file.find("xsi_password"), std::string::npos) << file;
    EXPECT_EQ(file.find("legacy-pw"), std::string::npos);
    // The equality demands exactly 0600: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(fs::status(session_file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace quendal
