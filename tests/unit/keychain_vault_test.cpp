#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/qt/keychain_vault.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using platform::KeychainVault;

// What a job's outcome means: only a job that answered can give a secret or say "not found"; one
// that never answered is a failure whatever its (untouched) error code says.
struct JobOutcomeCase {
    const char* name;
    bool answered;
    int job_error;
    bool ok;
    bool not_found;
    std::string message;
};

class KeychainJobOutcomeTest : public ::testing::TestWithParam<JobOutcomeCase> {};

TEST_P(KeychainJobOutcomeTest, TellsFailureFromNotFound)
{
    const auto& c = GetParam();
    const auto error = platform::keychain_job_error(c.answered, c.job_error, "job text", 250ms);
    EXPECT_EQ(!error, c.ok);
    if (error) {
        EXPECT_EQ(error->not_found(), c.not_found);
        EXPECT_EQ(error->message, c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, KeychainJobOutcomeTest,
    ::testing::Values(JobOutcomeCase{"Answered", true, QKeychain::NoError, true, false, ""},
                      JobOutcomeCase{"Missing", true, QKeychain::EntryNotFound, false, true, "job text"},
                      JobOutcomeCase{"Refused", true, QKeychain::AccessDenied, false, false, "job text"},
                      JobOutcomeCase{"NoBackend", true, QKeychain::NoBackendAvailable, false, false, "job text"},
                      JobOutcomeCase{"Other", true, QKeychain::OtherError, false, false, "job text"},
                      JobOutcomeCase{"UnfinishedLooksClean", false, QKeychain::NoError, false, false,
                                     "the secret store did not answer within 250 ms"},
                      JobOutcomeCase{"UnfinishedLooksMissing", false, QKeychain::EntryNotFound, false, false,
                                     "the secret store did not answer within 250 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs against the desktop's real Secret Service. scripts/test provides one (gnome-keyring, unlocked,
// in a private D-Bus session); without it this test fails and says so.
TEST(KeychainVaultTest, StoresReadsAndDeletesThroughTheSecretService)
{
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";

    KeychainVault vault("com.halverin.quendal.test");
    const std::string account = "vault-test-" + std::to_string(::getpid());

    const auto stored = QCoro::waitFor(vault.set(account, "pässwörd 1"));
    ASSERT_TRUE(stored) << "the Secret Service could not be reached: " << stored.error().message;

    auto read = QCoro::waitFor(vault.get(account));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, "pässwörd 1");

    ASSERT_TRUE(QCoro::waitFor(vault.set(account, "second")));
    EXPECT_EQ(QCoro::waitFor(vault.get(account)).value_or(""), "second");

    const auto removed = QCoro::waitFor(vault.remove(account));
    EXPECT_TRUE(removed) << removed.error().message;

    // A missing entry is told apart from a store that cannot be reached.
    read = QCoro::waitFor(vault.get(account));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().not_found()) << read.error().message;
    EXPECT_TRUE(QCoro::waitFor(vault.get(account + "-never-stored")).error().not_found());
}

TEST(KeychainVaultTest, EntriesOfOneServiceAreNotSeenByAnother)
{
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "no D-Bus session bus";
    KeychainVault mine("com.halverin.quendal.test");
    KeychainVault other("com.halverin.quendal.other-test");
    const std::string account = "vault-scope-" + std::to_string(::getpid());

    ASSERT_TRUE(QCoro::waitFor(mine.set(account, "pw")));
    const auto seen = QCoro::waitFor(other.get(account));
    EXPECT_FALSE(seen);
    EXPECT_TRUE(QCoro::waitFor(mine.remove(account)));
}

// Runs only as the child of the test below, in a private session bus with a keyring of its own: it
// stores an entry, locks the keyring (as it is at login before the user unlocks it) and reads again.
TEST(KeychainVaultLockedChild, LockedEntryIsAFailureNotAMissingEntry)
{
    if (!std::getenv("QUENDAL_LOCKED_KEYRING_CHILD"))
        GTEST_SKIP() << "started by KeychainVaultTest.LockedKeyringIsNotReadAsMissing";

    KeychainVault vault("com.halverin.quendal.test");
    ASSERT_TRUE(QCoro::waitFor(vault.set("locked-user", "pw")));
    ASSERT_EQ(QCoro::waitFor(vault.get("locked-user")).value_or(""), "pw");

    QDBusMessage lock = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/aliases/default")});
    const QDBusMessage locked = QDBusConnection::sessionBus().call(lock);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    const auto read = QCoro::waitFor(vault.get("locked-user"));
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.error().not_found()) << read.error().message;
    EXPECT_EQ(read.error().message, "the secret store is locked");

    // An account with no entry at all is still reported as missing.
    const auto missing = QCoro::waitFor(vault.get("never-stored"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found()) << missing.error().message;
}

// Runs the child suite `suite` of this test program in a private session bus with a keyring of its
// own (environment variable `child_flag` set, so that it does not skip) and checks that it passed.
void run_in_private_keyring(const char* child_flag, const QString& suite, bool without_display)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert(child_flag, "1");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    if (without_display) {
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
    }
    child.setProcessEnvironment(env);
    child.start("dbus-run-session",
                {"--", "sh", "-c",
                 "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec timeout 60 "
                 "\"$0\" --gtest_filter=" +
                     suite + ".*",
                 QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForStarted(30'000)) << "dbus-run-session could not be started";
    ASSERT_TRUE(child.waitForFinished(90'000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(KeychainVaultTest, LockedKeyringIsNotReadAsMissing)
{
    // Without a display the keyring cannot ask for its password, as at a login that has not unlocked it.
    run_in_private_keyring("QUENDAL_LOCKED_KEYRING_CHILD", "KeychainVaultLockedChild", true);
}

// Runs only as the child of the test below, in a private session bus with a keyring of its own: it
// stores an entry, then stops the keyring (as a store hung behind a prompt would be) and reads again.
TEST(KeychainVaultSilentChild, AStoreThatDoesNotAnswerFailsAtTheTimeLimit)
{
    if (!std::getenv("QUENDAL_SILENT_KEYRING_CHILD"))
        GTEST_SKIP() << "started by KeychainVaultTest.AStoreThatDoesNotAnswerIsAFailureAfterTheTimeLimit";

    KeychainVault vault("com.halverin.quendal.test", 1s);
    ASSERT_TRUE(QCoro::waitFor(vault.set("silent-user", "pw")));

    QDBusMessage owner = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    owner << QString("org.freedesktop.secrets");
    const QDBusMessage pid = QDBusConnection::sessionBus().call(owner);
    ASSERT_EQ(pid.type(), QDBusMessage::ReplyMessage) << pid.errorMessage().toStdString();
    const pid_t keyring = static_cast<pid_t>(pid.arguments().at(0).toUInt());
    ASSERT_GT(keyring, 0);
    ASSERT_EQ(::kill(keyring, SIGSTOP), 0);

    // A timer due during the wait still fires: the event loop is not held.
    bool loop_ran = false;
    QTimer::singleShot(100ms, [&] { loop_ran = true; });
    const auto started = std::chrono::steady_clock::now();
    const auto read = QCoro::waitFor(vault.get("silent-user"));
    const auto waited = std::chrono::steady_clock::now() - started;
    const auto written = QCoro::waitFor(vault.set("silent-user", "new"));
    ::kill(keyring, SIGCONT);

    ASSERT_FALSE(read);
    EXPECT_FALSE(read.error().not_found());
    EXPECT_EQ(read.error().message, "the secret store did not answer within 1000 ms");
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 20s);
    EXPECT_TRUE(loop_ran);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "the secret store did not answer within 1000 ms");
}

TEST(KeychainVaultTest, AStoreThatDoesNotAnswerIsAFailureAfterTheTimeLimit)
{
    run_in_private_keyring("QUENDAL_SILENT_KEYRING_CHILD", "KeychainVaultSilentChild", false);
}

}  // namespace
}  // namespace quendal
