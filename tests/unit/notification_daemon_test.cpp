// The call notifications as a real notification daemon (dunst) shows them, on a bus and an X
// display of the test's own. A rule of the daemon's configuration rewrites the text of a
// notification whose urgency, category and desktop entry are the incoming call's, so its history
// shows that the hints arrived.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "calls/call_notifications.h"
#include "platform/linux/dbus_desktop_notifications.h"
#include "tests/support/notification_servers.h"
#include "tests/support/private_bus.h"
#include "tests/support/private_desktop.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

using test::kNotificationServer;

const NotificationLook kLook{.desktop_entry = "com.halverin.quendal", .app_icon = ""};
const CallNotice kAnna{.name = "Anna Berg", .number = "+441632960001", .company = "", .time = "14:03"};
// A caller whose number was withheld: her missed call has Look up alone (dunst presses a lone button
// from its command; two go through its menu).
const CallNotice kWithheld{.name = "Anna Berg", .number = "", .company = "", .time = "14:03"};

class NotificationDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::PrivateDesktop::tools_available() || QStandardPaths::findExecutable("dunst").isEmpty())
            GTEST_SKIP() << "needs Xvfb, openbox and dunst";
        ASSERT_TRUE(display.start());
        ASSERT_TRUE(bus.start());
        test::write_file(config.filePath("dunstrc").toStdString(), test::kDunstCallConfig);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(display.display()));
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        daemon.setProcessEnvironment(env);
        daemon.start("dunst", {"-config", config.filePath("dunstrc")});
        app = bus.connect(QStringLiteral("app"));
        probe = bus.connect(QStringLiteral("probe"));
        ASSERT_TRUE(
            test::wait_until([&] { return app.interface()->isServiceRegistered(kNotificationServer).value(); }));
        desktop = std::make_unique<platform::DbusDesktopNotifications>(
            app, "Quendal", [this](const std::string& line) { log.push_back(line); });
        calls = std::make_unique<CallNotifications>(*desktop, kLook);
    }
    void TearDown() override
    {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(10'000))
                daemon.kill();
        }
    }

    QDBusMessage command(const QString& method, const QVariantList& args = {})
    {
        return test::DunstProbe(probe).command(method, args);
    }
    // How many notifications the daemon shows now.
    int displayed() { return test::DunstProbe(probe).displayed(); }
    // The closed notifications the daemon keeps, newest first.
    QList<QVariantMap> history() { return test::DunstProbe(probe).history(); }

    test::PrivateDesktop display;
    test::PrivateBus bus;
    QTemporaryDir config;
    QProcess daemon;
    QDBusConnection app{QString()};
    QDBusConnection probe{QString()};
    std::vector<std::string> log;
    std::unique_ptr<platform::DbusDesktopNotifications> desktop;
    std::unique_ptr<CallNotifications> calls;
};

TEST_F(NotificationDaemonTest, TheIncomingCallArrivesWithItsHintsStaysAndGoesWhenClosed)
{
    const auto capabilities = QCoro::waitFor(desktop->capabilities());
    EXPECT_NE(std::ranges::find(capabilities, "actions"), capabilities.end());
    EXPECT_NE(std::ranges::find(capabilities, "body"), capabilities.end());

    ASSERT_TRUE(QCoro::waitFor(calls->post_incoming("call-1", kAnna)));
    ASSERT_TRUE(test::wait_until([&] { return displayed() == 1; }));
    ASSERT_TRUE(QCoro::waitFor(calls->update_incoming(
        "call-1", {.name = "Anna Berg", .number = "+441632960001", .company = "Acme", .time = ""})));
    // An ordinary notification goes after its second; the call's stays beside it meanwhile.
    platform::Notification passing{.summary = "passing", .body = "goes"};
    ASSERT_TRUE(QCoro::waitFor(desktop->post(passing)));
    ASSERT_TRUE(test::wait_until([&] { return history().size() == 1; }));
    EXPECT_EQ(displayed(), 1);

    ASSERT_TRUE(QCoro::waitFor(calls->close_incoming("call-1")));
    ASSERT_TRUE(test::wait_until([&] { return displayed() == 0 && history().size() == 2; }));
    const QVariantMap call = history().constFirst();
    EXPECT_EQ(call.value("summary").toString(), "Incoming call");
    EXPECT_EQ(call.value("body").toString(), "Anna Berg\n+441632960001\nAcme");
    EXPECT_EQ(call.value("message").toString(), "incoming hints Incoming call");
    EXPECT_EQ(call.value("appname").toString(), "Quendal");
    EXPECT_EQ(call.value("category").toString(), "call.incoming");
    EXPECT_EQ(call.value("timeout").toLongLong(), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(NotificationDaemonTest, AMissedCallStaysAndItsLookUpComesBackAsTheCall)
{
    std::vector<std::pair<std::string, std::string>> pressed;
    calls->on_action([&](const std::string& call, const std::string& key) { pressed.emplace_back(call, key); });
    ASSERT_TRUE(QCoro::waitFor(calls->post_missed("call-9", kWithheld)));
    platform::Notification passing{.summary = "passing", .body = "goes"};
    ASSERT_TRUE(QCoro::waitFor(desktop->post(passing)));
    ASSERT_TRUE(test::wait_until([&] { return history().size() == 1; }));
    EXPECT_EQ(displayed(), 1);

    // The daemon's own command for the shown notification's action: its one button.
    command("NotificationAction", {QVariant::fromValue(0u)});
    ASSERT_TRUE(test::wait_until([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, (std::vector<std::pair<std::string, std::string>>{{"call-9", "lookup"}}));
}

TEST_F(NotificationDaemonTest, ANotificationTheUserClosesIsReportedClosed)
{
    std::vector<platform::NotificationId> closed;
    desktop->on_closed([&](platform::NotificationId id) { closed.push_back(id); });
    const auto id = QCoro::waitFor(desktop->post(missed_call_notification(kAnna, kLook)));
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(test::wait_until([&] { return displayed() == 1; }));
    command("NotificationCloseAll");
    ASSERT_TRUE(test::wait_until([&] { return !closed.empty(); }));
    EXPECT_EQ(closed, std::vector<platform::NotificationId>{*id});
    EXPECT_FALSE(QCoro::waitFor(desktop->close(*id)));
}

}  // namespace
}  // namespace quendal
