#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/qt/keychain_vault.h"

namespace quendal {
namespace {

using platform::KeychainVault;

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

TEST(KeychainVaultTest, LockedKeyringIsNotReadAsMissing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("QUENDAL_LOCKED_KEYRING_CHILD", "1");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // Without a display the keyring cannot ask for its password, as at a login that has not unlocked it.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    child.setProcessEnvironment(env);
    const QString test_binary = QCoreApplication::applicationFilePath();
    child.start(
        "dbus-run-session",
        {"--", "sh", "-c",
         "echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec timeout 60 \"$0\" "
         "--gtest_filter=KeychainVaultLockedChild.*",
         test_binary});
    ASSERT_TRUE(child.waitForStarted(30'000)) << "dbus-run-session could not be started";
    ASSERT_TRUE(child.waitForFinished(90'000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace quendal
