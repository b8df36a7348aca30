// The desktop's notifications over D-Bus, on a private bus of each test's own: a real notification
// daemon (dunst, on a private X display) for what the desktop shows, small fake services for the
// notification portal, the do-not-disturb switches and the buttons a fake server reports pressed.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "calls/call_notifications.h"
#include "platform/linux/dbus_desktop_notifications.h"
#include "tests/support/fake_bus_object.h"
#include "tests/support/private_bus.h"
#include "tests/support/private_desktop.h"
#include "tests/support/program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

using platform::DbusDesktopNotifications;

// Serves as both the bus name and the interface name in these tests; the portal's interface has a
// name of its own, kept in kPortalInterface.
const QString kServer = QStringLiteral("org.freedesktop.Notifications");
const QString kServerPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Notification");

const NotificationLook kLook{.desktop_entry = "com.halverin.quendal", .app_icon = "com.halverin.quendal"};
// The company is empty and takes no line of its own, so an incoming call shows two lines, name and
// number. The time appears in the body of a missed call.
const CallNotice kAnna{.name = "Anna Berg", .number = "+441632960001", .company = "", .time = "14:03"};

// The program's side and a fake service's side of one private bus.
class FakeDesktopTest : public ::testing::Test {
protected:
    // Runs before each test. The bus has to be up before the two connections are made, and the
    // notifications object needs the finished `app` connection. Its log lines are collected in
    // `log` so that a test can count them.
    void SetUp() override
    {
        ASSERT_TRUE(bus.start());
        app = bus.connect(QStringLiteral("app"));
        // A second connection in the same process, so calls and signals between the two sides
        // travel over the bus as they would between two programs.
        service = bus.connect(QStringLiteral("service"));
        ASSERT_TRUE(app.isConnected() && service.isConnected());
        notifications = std::make_unique<DbusDesktopNotifications>(
            app, "Quendal", [this](const std::string& line) { log.push_back(line); });
    }

    // Puts `object` on the bus under `name` at `path`.
    void serve(const QString& name, const QString& path, test::FakeBusObject& object)
    {
        // The object is registered before the name, so whoever sees the name appear on the bus
        // finds the object already answering.
        ASSERT_TRUE(service.registerVirtualObject(path, &object));
        ASSERT_TRUE(service.registerService(name));
    }

    // Sends the signal from the connection that owns the service names, so the bus marks it as
    // coming from that service. It has no destination and reaches those that subscribed to it,
    // which is why the tests can also send ids that belong to other programs.
    void emit_signal(const QString& path, const QString& interface, const QString& name, const QVariantList& args)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(args);
        service.send(signal);
    }

    // Declared first and so destroyed last, after the notifications and connections that use it.
    test::PrivateBus bus;
    // QDBusConnection has no default constructor, so both sides begin as unconnected placeholders
    // that SetUp replaces.
    QDBusConnection app{QString()};
    QDBusConnection service{QString()};
    std::vector<std::string> log;
    std::unique_ptr<DbusDesktopNotifications> notifications;
};

// A notification server that lists `capabilities` and numbers what it is sent from 7 on.
std::optional<QVariantList> server_answer(const QDBusMessage& call, const QStringList& capabilities,
                                          std::optional<bool> inhibited = std::nullopt)
{
    // The outer list holds the reply's arguments; the capabilities are a single argument in it, a
    // list of strings.
    if (call.member() == "GetCapabilities")
        return QVariantList{capabilities};
    // The id is 7 for a replacement as well as for a new notification, so tests that need separate
    // ids answer Notify themselves. The cast matters because D-Bus values are typed and the id has
    // to go out as an unsigned 32-bit number.
    if (call.member() == "Notify")
        return QVariantList{QVariant::fromValue(static_cast<uint>(7))};
    if (call.member() == "CloseNotification")
        return QVariantList{};
    // Reading a property over D-Bus returns a variant, hence the extra QDBusVariant around the
    // bool. When `inhibited` is not given, the read falls through as if the server did not have
    // the property.
    if (call.member() == "Get" && inhibited)
        return QVariantList{QVariant::fromValue(QDBusVariant(*inhibited))};
    // No value means that the fake does not serve this call; a later test uses the same to have
    // Notify refused.
    return std::nullopt;
}

TEST_F(FakeDesktopTest, TheIncomingCallCarriesItsHintsAndItsButtonsWhereTheServerShowsButtons)
{
    // Runs the same steps against a server with and without the "actions" capability; what is
    // expected differs in the list of buttons alone.
    for (const bool buttons : {true, false}) {
        SCOPED_TRACE(buttons);
        test::FakeBusObject server;
        const QStringList capabilities = buttons ? QStringList{"body", "actions"} : QStringList{"body"};
        server.answer = [&](const QDBusMessage& call) { return server_answer(call, capabilities); };
        serve(kServer, kServerPath, server);
        // A new object for each round, so nothing it may have learnt about the first server's
        // capabilities carries over to the second.
        DbusDesktopNotifications desktop(app, "Quendal", {});

        const auto id = QCoro::waitFor(desktop.post(incoming_call_notification(kAnna, kLook)));
        ASSERT_TRUE(id) << id.error();
        const auto notify = server.calls_of("Notify");
        ASSERT_EQ(notify.size(), 1u);
        // The arguments are checked by position: program name, id to replace, icon, title, body,
        // buttons, hints and timeout.
        const QVariantList args = notify[0].arguments();
        EXPECT_EQ(args[0].toString(), "Quendal");
        // Zero asks for a new notification; the replacement further down sends 7 here instead.
        EXPECT_EQ(args[1].toUInt(), 0u);
        EXPECT_EQ(args[2].toString(), "com.halverin.quendal");
        EXPECT_EQ(args[3].toString(), "Incoming call");
        EXPECT_EQ(args[4].toString(), "Anna Berg\n+441632960001");
        // Buttons travel as a flat list of key and label in turn, so two buttons make four
        // strings. A server that does not list "actions" gets an empty list.
        EXPECT_EQ(args[5].toStringList(),
                  buttons ? QStringList({"answer", "Answer", "decline", "Decline"}) : QStringList());
        const auto hints = qdbus_cast<QVariantMap>(args[6]);
        EXPECT_EQ(hints.value("category").toString(), "call.incoming");
        // The server expects a byte here, which is why the value is read as uchar; 2 is the
        // highest urgency, critical.
        EXPECT_EQ(hints.value("urgency").value<uchar>(), 2);
        EXPECT_EQ(hints.value("desktop-entry").toString(), "com.halverin.quendal");
        EXPECT_EQ(hints.value("suppress-sound").toBool(), true);
        // A timeout of 0 means that the notification does not expire by itself, so it stays until
        // the call closes it.
        EXPECT_EQ(args[7].toInt(), 0);

        // A new body takes the place of the shown one.
        ASSERT_TRUE(QCoro::waitFor(desktop.replace(
            *id,
            incoming_call_notification({.name = "Anna Berg", .number = "+441632960001", .company = "Acme"}, kLook))));
        const auto again = server.calls_of("Notify");
        ASSERT_EQ(again.size(), 2u);
        // The second Notify names the id the first one returned, so the server changes the shown
        // notification instead of adding another.
        EXPECT_EQ(again[1].arguments()[1].toUInt(), 7u);
        EXPECT_EQ(again[1].arguments()[4].toString(), "Anna Berg\n+441632960001\nAcme");

        ASSERT_TRUE(QCoro::waitFor(desktop.close(*id)));
        ASSERT_EQ(server.calls_of("CloseNotification").size(), 1u);
        EXPECT_EQ(server.calls_of("CloseNotification")[0].arguments()[0].toUInt(), 7u);
        // The id is forgotten after the first close, so closing it again reports a failure.
        EXPECT_FALSE(QCoro::waitFor(desktop.close(*id)));

        // Frees the name and the path, which the next round registers again for its own server;
        // `server` itself ends with this round.
        service.unregisterService(kServer);
        service.unregisterObject(kServerPath);
    }
}

TEST_F(FakeDesktopTest, AButtonPressedOnTheCallsNotificationComesBackAsTheCallAndItsAction)
{
    test::FakeBusObject server;
    // Counts up so that the two calls get different ids: call-42 gets 7 and call-43 gets 8.
    uint next = 7;
    server.answer = [&](const QDBusMessage& call) -> std::optional<QVariantList> {
        if (call.member() == "Notify")
            return QVariantList{QVariant::fromValue(next++)};
        return server_answer(call, {"actions"});
    };
    serve(kServer, kServerPath, server);
    CallNotifications calls(*notifications, kLook);
    std::vector<std::pair<std::string, std::string>> pressed;
    // The handler gets the call's own id back, not the server's number; CallNotifications keeps
    // the link between them.
    calls.on_action([&](const std::string& call, const std::string& key) { pressed.emplace_back(call, key); });
    ASSERT_TRUE(QCoro::waitFor(calls.post_incoming("call-42", kAnna)));
    ASSERT_TRUE(QCoro::waitFor(calls.post_incoming("call-43", kAnna)));

    // Another program's notification with the same action is not this program's.
    emit_signal(kServerPath, kServer, "ActionInvoked", {QVariant::fromValue(99u), QStringLiteral("answer")});
    // Id 7 is still open here, so this press must be reported as "answer" for call-42.
    emit_signal(kServerPath, kServer, "ActionInvoked", {QVariant::fromValue(7u), QStringLiteral("answer")});
    // Closed by the desktop, the first call's is gone: the signals come in order, so once the second
    // call's button is back, the closing is known.
    emit_signal(kServerPath, kServer, "NotificationClosed", {QVariant::fromValue(7u), QVariant::fromValue(2u)});
    // Sent after id 7 was closed, so it must be dropped. If it got through, the list below would
    // hold a "decline" for call-42.
    emit_signal(kServerPath, kServer, "ActionInvoked", {QVariant::fromValue(7u), QStringLiteral("decline")});
    emit_signal(kServerPath, kServer, "ActionInvoked", {QVariant::fromValue(8u), QStringLiteral("decline")});
    // Waits for two presses, the "answer" of id 7 and the "decline" of id 8. As signals arrive in
    // order, the one for the closed id has been dealt with by then.
    ASSERT_TRUE(test::wait_until([&] { return pressed.size() >= 2; }));
    EXPECT_EQ(pressed,
              (std::vector<std::pair<std::string, std::string>>{{"call-42", "answer"}, {"call-43", "decline"}}));

    // Closing it for the call's end sends nothing more; the other call's goes.
    ASSERT_TRUE(QCoro::waitFor(calls.close_incoming("call-42")));
    // The desktop had already closed call-42's notification, so closing it succeeds without a
    // message to the server. The single CloseNotification counted below is for id 8.
    EXPECT_TRUE(server.calls_of("CloseNotification").empty());
    ASSERT_TRUE(QCoro::waitFor(calls.close_incoming("call-43")));
    ASSERT_EQ(server.calls_of("CloseNotification").size(), 1u);
    EXPECT_EQ(server.calls_of("CloseNotification")[0].arguments()[0].toUInt(), 8u);
}

// A service may report a button pressed or a notification closed before this program has read its
// answer to Notify: the service sends the signals after the answer, but a reply reaches the program
// one turn of its event loop later than a signal. Here the service sends them even before its answer.
TEST_F(FakeDesktopTest, WhatTheServiceSaysOfANotificationBeforeItsIdIsKnownStillCounts)
{
    test::FakeBusObject server;
    uint next = 7;
    // Signals are sent from inside the handler, before it returns, so they leave ahead of the
    // reply that tells the program its new id.
    server.answer = [&](const QDBusMessage& call) -> std::optional<QVariantList> {
        if (call.member() != "Notify")
            return server_answer(call, {"actions"});
        const uint id = next++;
        // Another program's notification first, then the new one's signal.
        emit_signal(kServerPath, kServer, "ActionInvoked", {QVariant::fromValue(99u), QStringLiteral("answer")});
        // The first notification, 7, has its button pressed early, and the second, 8, is closed
        // early, so one handler covers both kinds of signal.
        if (id == 7)
            emit_signal(kServerPath, kServer, "ActionInvoked", {QVariant::fromValue(id), QStringLiteral("answer")});
        else
            emit_signal(kServerPath, kServer, "NotificationClosed", {QVariant::fromValue(id), QVariant::fromValue(2u)});
        return QVariantList{QVariant::fromValue(id)};
    };
    serve(kServer, kServerPath, server);
    CallNotifications calls(*notifications, kLook);
    std::vector<std::pair<std::string, std::string>> pressed;
    calls.on_action([&](const std::string& call, const std::string& key) { pressed.emplace_back(call, key); });
    ASSERT_TRUE(QCoro::waitFor(calls.post_incoming("call-42", kAnna)));
    // The early press may be passed on after post_incoming has finished, so the test waits for it.
    // The exact comparison then shows that the press for id 99 was not taken for this call's.
    ASSERT_TRUE(test::wait_until([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, (std::vector<std::pair<std::string, std::string>>{{"call-42", "answer"}}));

    // Closed by the desktop before its id was known, the missed call's notification is gone.
    ASSERT_TRUE(QCoro::waitFor(calls.post_missed("call-43", kAnna)));
    // The closing may likewise be applied a little after the post has finished, so the test waits
    // for the missed call to be gone instead of checking once.
    EXPECT_TRUE(test::wait_until([&] { return !calls.missed_call("call-43"); }));
}

TEST_F(FakeDesktopTest, UnderDoNotDisturbNoIncomingCallIsPostedButAMissedCallIs)
{
    for (const bool inhibited : {true, false}) {
        SCOPED_TRACE(inhibited);
        test::FakeBusObject server;
        // The same server reports do-not-disturb on in the first round and off in the second.
        server.answer = [&](const QDBusMessage& call) { return server_answer(call, {"actions"}, inhibited); };
        serve(kServer, kServerPath, server);
        DbusDesktopNotifications desktop(app, "Quendal", {});
        EXPECT_EQ(QCoro::waitFor(desktop.do_not_disturb()), inhibited);

        CallNotifications calls(desktop, kLook);
        // Posting succeeds under do-not-disturb too; that nothing was shown can be seen from the
        // count of Notify calls, not from the result.
        ASSERT_TRUE(QCoro::waitFor(calls.post_incoming("call-1", kAnna)));
        ASSERT_TRUE(QCoro::waitFor(calls.post_missed("call-1", kAnna)));
        const auto notify = server.calls_of("Notify");
        // With do-not-disturb on, just the missed call reaches the server, which makes 1; with it
        // off, the incoming call comes first, which makes 2. In both rounds the last one is the
        // missed call.
        ASSERT_EQ(notify.size(), inhibited ? 1u : 2u);
        EXPECT_EQ(notify.back().arguments()[3].toString(), "Missed call");
        // A missed call adds the time as a line of its own, so it can be seen later when the call
        // came in.
        EXPECT_EQ(notify.back().arguments()[4].toString(), "Anna Berg\n+441632960001\n14:03");
        EXPECT_EQ(qdbus_cast<QVariantMap>(notify.back().arguments()[6]).value("category").toString(),
                  "call.unanswered");

        service.unregisterService(kServer);
        service.unregisterObject(kServerPath);
    }
}

// GNOME's switch, read through its settings backend in folders of the test's own.
TEST_F(FakeDesktopTest, GnomesBannerSwitchIsDoNotDisturbWhereTheServiceSaysNothing)
{
    QTemporaryDir config;
    test::ScopedEnv env;
    // These variables point the settings at a key file in the temporary folder, so the test
    // neither reads nor changes the settings of the person running it. They must be set before the
    // first read.
    env.set("XDG_CONFIG_HOME", config.path().toStdString());
    env.set("GSETTINGS_BACKEND", "keyfile");
    env.set("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
    // A notification server without the property.
    test::FakeBusObject server;
    // Given no `inhibited` value, this server has no answer for the property, so the result has to
    // come from the desktop's settings.
    server.answer = [](const QDBusMessage& call) { return server_answer(call, {}); };
    serve(kServer, kServerPath, server);

    // Checked before anything is written: banners are shown by default, which counts as
    // do-not-disturb off.
    EXPECT_EQ(QCoro::waitFor(notifications->do_not_disturb()), false);
    // The separate gsettings process inherits the variables set above, so it writes to the same
    // key file the program reads. The switch has the opposite sense: banners off means
    // do-not-disturb on.
    ASSERT_EQ(QProcess::execute("gsettings", {"set", "org.gnome.desktop.notifications", "show-banners", "false"}), 0);
    EXPECT_EQ(QCoro::waitFor(notifications->do_not_disturb()), true);
}

TEST_F(FakeDesktopTest, WithoutANotificationServiceThePortalShowsTheNotificationAndReportsItsButtons)
{
    // Qt has to know this type before it can send a list of maps, as the portal's buttons are,
    // inside a variant.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    test::FakeBusObject portal;
    // The portal's reply to AddNotification carries no id, so an empty list is enough as an answer
    // to each call.
    portal.answer = [](const QDBusMessage&) { return QVariantList{}; };
    serve(kPortal, kPortalPath, portal);
    std::vector<std::pair<platform::NotificationId, std::string>> pressed;
    notifications->on_action(
        [&](platform::NotificationId id, const std::string& key) { pressed.emplace_back(id, key); });

    // No one owns the notification server's name in this test, so the post goes to the portal.
    const auto id = QCoro::waitFor(notifications->post(incoming_call_notification(kAnna, kLook)));
    ASSERT_TRUE(id) << id.error();
    const auto added = portal.calls_of("AddNotification");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].interface(), kPortalInterface);
    // With the portal the program chooses the id itself and sends it as text, so id 1, for
    // example, becomes "1".
    EXPECT_EQ(added[0].arguments()[0].toString(), QString::number(*id));
    const auto body = qdbus_cast<QVariantMap>(added[0].arguments()[1]);
    EXPECT_EQ(body.value("title").toString(), "Incoming call");
    EXPECT_EQ(body.value("body").toString(), "Anna Berg\n+441632960001");
    EXPECT_EQ(body.value("priority").toString(), "urgent");
    QList<QVariantMap> buttons;
    // A nested list arrives still packed as a QDBusArgument and has to be streamed out into the
    // typed list.
    body.value("buttons").value<QDBusArgument>() >> buttons;
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0].value("label").toString(), "Answer");
    EXPECT_EQ(buttons[0].value("action").toString(), "answer");
    EXPECT_EQ(buttons[1].value("action").toString(), "decline");

    // The first signal names an id that was not posted, the second the real one. They arrive in
    // order, so once the "decline" is in, the foreign "answer" has been passed over and must not
    // be in the list.
    emit_signal(kPortalPath, kPortalInterface, "ActionInvoked",
                {QString::number(*id + 1), QStringLiteral("answer"), QVariantList{}});
    emit_signal(kPortalPath, kPortalInterface, "ActionInvoked",
                {QString::number(*id), QStringLiteral("decline"), QVariantList{}});
    ASSERT_TRUE(test::wait_until([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, (std::vector<std::pair<platform::NotificationId, std::string>>{{*id, "decline"}}));

    ASSERT_TRUE(QCoro::waitFor(notifications->close(*id)));
    const auto removed = portal.calls_of("RemoveNotification");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].arguments()[0].toString(), QString::number(*id));
}

TEST_F(FakeDesktopTest, AMissingOrRefusingServiceIsLoggedOnceAndEachPostFailsPlainly)
{
    // Neither the server nor the portal is on the bus, so each post fails with the same text while
    // the log gets one line for the three.
    for (int i = 0; i < 3; ++i) {
        const auto id = QCoro::waitFor(notifications->post(missed_call_notification(kAnna, kLook)));
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error(), "no notification service on the session bus");
    }
    EXPECT_EQ(log, std::vector<std::string>{"DESKTOP NOTIFICATION: no notification service on the session bus"});
    // Without a service the capabilities come back empty instead of the call failing.
    EXPECT_TRUE(QCoro::waitFor(notifications->capabilities()).empty());

    // A service that then refuses adds no line while the failures last.
    test::FakeBusObject server;
    // Lists its capabilities but gives Notify no answer, so the service is found and the failure
    // comes from the post itself.
    server.answer = [](const QDBusMessage& call) -> std::optional<QVariantList> {
        if (call.member() == "GetCapabilities")
            return QVariantList{QStringList{}};
        return std::nullopt;
    };
    serve(kServer, kServerPath, server);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(QCoro::waitFor(notifications->post(missed_call_notification(kAnna, kLook))));
    // After six failed posts with two different causes the log still has its first line alone,
    // because no post in between succeeded.
    ASSERT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace quendal
