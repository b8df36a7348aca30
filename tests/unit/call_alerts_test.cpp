// The call road with desktop notifications: the program's popups, states, dismissals and forgotten
// calls against a notification server and an accessibility status of the test's own on a private
// bus, and the buttons of a notification answering the call at a loopback XSI server.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDBusMetaType>
#include <QDBusVariant>

#include "app/call_notification_actions.h"
#include "app/tray.h"
#include "calls/call_alerts.h"
#include "calls/call_record.h"
#include "calls/call_records.h"
#include "calls/call_registry.h"
#include "calls/call_state_commands.h"
#include "calls/popup_label.h"
#include "calls/popup_windows.h"
#include "core/data_dir.h"
#include "core/session_file.h"
#include "platform/linux/dbus_desktop_notifications.h"
#include "platform/linux/dbus_screen_reader_status.h"
#include "tests/support/fake_bus_object.h"
#include "tests/support/fake_vault.h"
#include "tests/support/manual_clock.h"
#include "tests/support/notification_servers.h"
#include "tests/support/private_bus.h"
#include "tests/support/program.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_home.h"
#include "tests/support/xsi_fixtures.h"
#include "tests/support/xsi_peers.h"

namespace quendal {
namespace {

const QString kA11y = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");

// The record below has no "callhalf-7:0", just the shared "ext-7" and the number. An action on the
// call therefore has to learn the id from the server before it can name the call in a request.
const test::FakeXsiCall kAnnasCall{
    .call_id = "callhalf-7:0", .ext_tracking_id = "ext-7", .remote_number = "tel:+441632960001"};

// The record of Anna's ringing call as the lifecycle road builds it.
std::string annas_record(const std::string& direction = "incoming")
{
    CallData call;
    // The commands name this call by the text "42", so the tests pass that text wherever a call id
    // is wanted.
    call.id = 42;
    call.ext_tracking_id = "ext-7";
    call.direction = direction;
    call.remote_name = "Anna Berg";
    call.remote_number = "+441632960001";
    call.segments = {{.status = "ringing", .sub_status = ""}};
    return serialize_call_data(call);
}

// Holds both sides of the bus: `app_bus` for the program and `service` for the desktop it talks
// to. SetUp prepares the desktop without putting it on the bus. A test then writes its settings
// and flags, calls start() and after that ring(), in this order, since start() waits for the
// screen reader flag and ring() acts on the settings.
class CallAlertsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.start());
        app_bus = bus.connect(QStringLiteral("app"));
        service = bus.connect(QStringLiteral("desktop"));
        // The server needs a live connection, which is why it is an optional filled here and not
        // an ordinary member.
        server.emplace(service);
        // Answers the property read for the screen reader and leaves other calls unanswered by
        // returning nothing. The flag is read when the call comes in, so a test can set it at any
        // time before start(). The value is wrapped in QDBusVariant because a property read
        // returns a variant.
        screen_reader_object.answer = [this](const QDBusMessage& call) -> std::optional<QVariantList> {
            if (call.member() == "Get" && call.arguments().value(1) == "ScreenReaderEnabled")
                return QVariantList{QVariant::fromValue(QDBusVariant(screen_reader_on))};
            return std::nullopt;
        };
        peers.sign_in();
        peers.xsi.set_calls({kAnnasCall});
        settings(nlohmann::json::object());
    }

    // Puts the notification server (and the accessibility status) on the bus and builds the
    // program's side.
    void start(bool with_server = true)
    {
        // Without this step nobody owns the notification service, which is how a desktop without
        // one is played.
        if (with_server) {
            ASSERT_TRUE(server->serve());
        }
        // The object goes up before the name, so whoever sees the name on the bus also finds the
        // object behind it.
        ASSERT_TRUE(service.registerVirtualObject(kA11yPath, &screen_reader_object));
        ASSERT_TRUE(service.registerService(kA11y));
        desktop = std::make_unique<platform::DbusDesktopNotifications>(
            app_bus, "Quendal", [this](const std::string& line) { desktop_log.push_back(line); });
        screen_reader = std::make_unique<platform::DbusScreenReaderStatus>(app_bus);
        // The status is read once at the start; a change signalled before that answer came would be
        // overtaken by it.
        ASSERT_TRUE(test::wait_until([&] { return !screen_reader_object.calls.empty(); }));
        settle();
        notifications = std::make_unique<CallNotifications>(
            *desktop, NotificationLook{.desktop_entry = "com.halverin.quendal", .app_icon = "com.halverin.quendal"});
        notifications->follow_screen_reader(screen_reader.get());
        // This wait alone would prove nothing for a flag that is off, as false may also mean that
        // no answer came yet; the waits above cover that.
        ASSERT_TRUE(test::wait_until([&] { return screen_reader->enabled() == screen_reader_on; }));
        // Comes last because the handle takes its pointer from `notifications`, which is null
        // until the lines above have run.
        route_call_notifications(app());
    }

    // Builds a new handle at each call, so it follows `notifications` as it is now: null before
    // start() and again after a reset.
    AppHandle app()
    {
        return AppHandle{.state = &peers.state,
                         .calls = &calls,
                         .shell = &shell,
                         .vault = &vault,
                         .clock = &clock,
                         .context = &peers.context,
                         .notifications = notifications.get()};
    }

    // Replaces the whole file, so a setting that is not passed counts as never chosen.
    void settings(const nlohmann::json& value)
    {
        test::write_file(data_file(peers.data_dir.path(), "settings.json"), value.dump());
    }

    // A failed assertion here leaves just this helper, and the test itself goes on.
    void ring(const std::string& direction = "incoming")
    {
        ASSERT_TRUE(create_call_popup(app(), annas_record(direction), "42"));
    }

    std::vector<QDBusMessage> notified() const { return server->posted(); }
    std::vector<QDBusMessage> notified(const QString& summary) const { return server->posted(summary); }
    std::vector<uint> closed() const { return server->closed(); }
    // The user presses a button, once the program has taken in the server's answer to the post.
    void press(uint id, const QString& key)
    {
        settle();
        server->press(id, key);
    }
    void TearDown() override
    {
        // The replies still on their way reach the tasks that wait for them before the bus goes.
        settle();
    }
    // Finds the window through the call's label; a window that does not exist counts as not shown.
    bool window_shown() { return shell.is_visible(popup_label_for(calls, "42")).value_or(false); }
    // Lets queued D-Bus replies and tasks run, for the checks that something did not happen.
    void settle()
    {
        // TearDown also runs after a SetUp that stopped early, when there is no server yet.
        if (!server)
            return;
        // Here `calls` is a count that hides the registry of the same name. With 3 calls recorded
        // the wait ends at the fourth or after 300 ms. The result is dropped because both ends are
        // fine: what matters is that the event loop ran meanwhile.
        const auto calls = server->object.calls.size();
        (void)test::wait_until([&] { return server->object.calls.size() > calls; }, std::chrono::milliseconds(300));
    }

    test::XsiPeers peers{false};
    test::RecordingShell shell;
    test::FakeVault vault;
    test::ManualClock clock;
    test::PrivateBus bus;
    // An unconnected placeholder until SetUp assigns the real connection; the same goes for
    // `service`.
    QDBusConnection app_bus{QString()};
    QDBusConnection service{QString()};
    std::optional<test::StandInNotificationServer> server;
    test::FakeBusObject screen_reader_object;
    bool screen_reader_on = false;
    std::vector<std::string> desktop_log;
    std::unique_ptr<platform::DbusDesktopNotifications> desktop;
    std::unique_ptr<platform::DbusScreenReaderStatus> screen_reader;
    CallRegistry calls;
    // Members are destroyed in reverse order, so this one goes before the registry, the screen
    // reader status and the desktop notifications it was built on. Keep it below them.
    std::unique_ptr<CallNotifications> notifications;
};

TEST_F(CallAlertsTest, ARingingCallIsNotifiedWithItsHintsAndTheCompanyAndGoesOnceAnswered)
{
    settings({{"ringing_calls", "popup_and_notification"}});
    start();
    ring();
    ASSERT_TRUE(test::wait_until([&] { return notified().size() == 1; }));
    EXPECT_TRUE(window_shown());
    // The arguments follow the Notify call: 1 is the id to replace, 3 the summary, 4 the body, 5
    // the actions as key and label in turn, 6 the hints and 7 the timeout.
    const QVariantList args = notified()[0].arguments();
    EXPECT_EQ(args[3].toString(), "Incoming call");
    EXPECT_EQ(args[4].toString(), "Anna Berg\n+441632960001");
    EXPECT_EQ(args[5].toStringList(), QStringList({"answer", "Answer", "decline", "Decline"}));
    const auto hints = qdbus_cast<QVariantMap>(args[6]);
    EXPECT_EQ(hints.value("category").toString(), "call.incoming");
    // Urgency is sent as a byte, and 2 is the highest level, critical.
    EXPECT_EQ(hints.value("urgency").value<uchar>(), 2);
    EXPECT_EQ(hints.value("desktop-entry").toString(), "com.halverin.quendal");
    EXPECT_TRUE(hints.value("suppress-sound").toBool());

    // The CRM's answer names the company in the same notification.
    notify_contacts(app(), "42", nlohmann::json::parse(R"([{"fields":[{"name":"Company","value":"Berg AB"}]}])"));
    ASSERT_TRUE(test::wait_until([&] { return notified().size() == 2; }));
    // 7 is the id the server gave the first post. Sending it back replaces that notification, so
    // the user does not see two.
    EXPECT_EQ(notified()[1].arguments()[1].toUInt(), 7u);
    EXPECT_EQ(notified()[1].arguments()[4].toString(), "Anna Berg\n+441632960001\nBerg AB");

    // Answering closes the notification through the state update, with no button pressed on it.
    send_call_state_update(app(), popup_label_for(calls, "42"), {.status = "answered", .call_id = "42"});
    ASSERT_TRUE(test::wait_until([&] { return closed() == std::vector<uint>{7}; }));
    // Answered, the call that ends later is not missed.
    forget(app(), "42", ForgetReason::Ended);
    settle();
    EXPECT_TRUE(notified("Missed call").empty());
    EXPECT_EQ(notifications->missed_since_seen(), 0u);
}

struct RingingCase {
    std::string name;
    nlohmann::json setting;  // null: never chosen
    bool screen_reader;
    bool notified;
    bool window_shown;
};

// Joins the fixture with a parameter, so each row gets a bus, a server and a settings file of its
// own.
class RingingCallsSettingTest : public CallAlertsTest, public ::testing::WithParamInterface<RingingCase> {};

TEST_P(RingingCallsSettingTest, DecidesBetweenPopupAndNotification)
{
    const RingingCase& c = GetParam();
    // A null setting writes an empty object, which is different from storing a null under the key.
    settings(c.setting.is_null() ? nlohmann::json::object() : nlohmann::json{{"ringing_calls", c.setting}});
    screen_reader_on = c.screen_reader;
    start();
    ring();
    // A notification is asked for at once; the window's state is set before `ring` returns.
    if (c.notified) {
        ASSERT_TRUE(test::wait_until([&] { return notified().size() == 1; }));
    } else {
        // Nothing can be waited for when no notification is due, so a stray one gets time to
        // arrive before the count.
        settle();
    }
    EXPECT_EQ(notified().size(), c.notified ? 1u : 0u);
    EXPECT_EQ(window_shown(), c.window_shown);
    // Every road still finds the call through its popup record, shown or not.
    ASSERT_TRUE(find_call(app(), "42").has_value());
    EXPECT_TRUE(find_call(app(), "42")->ringing());
}

// A stored choice beats the screen reader: "popup" stays a popup although the reader is on. With
// no choice or an unknown one such as "banner" the reader decides: on gives both, off gives the
// popup alone. The window stays hidden just for "notification_only".
INSTANTIATE_TEST_SUITE_P(Choices, RingingCallsSettingTest,
                         ::testing::Values(RingingCase{"Popup", "popup", true, false, true},
                                           RingingCase{"PopupAndNotification", "popup_and_notification", false, true,
                                                       true},
                                           RingingCase{"NotificationOnly", "notification_only", false, true, false},
                                           RingingCase{"AutomaticWithoutScreenReader", nullptr, false, false, true},
                                           RingingCase{"AutomaticWithScreenReader", nullptr, true, true, true},
                                           RingingCase{"UnknownChoiceIsAutomatic", "banner", true, true, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CallAlertsTest, TheAutomaticChoiceFollowsTheScreenReaderWhileTheProgramRuns)
{
    start();
    EXPECT_EQ(ringing_calls_now(app()), RingingCalls::Popup);
    // `screen_reader_on` stays false, so the change can come from this signal alone; a new read of
    // the property would still answer false.
    QDBusMessage signal = QDBusMessage::createSignal(kA11yPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and the names of values that became
    // invalid, here none.
    signal << QStringLiteral("org.a11y.Status") << QVariantMap{{"ScreenReaderEnabled", true}} << QStringList{};
    service.send(signal);
    ASSERT_TRUE(test::wait_until([&] { return ringing_calls_now(app()) == RingingCalls::PopupAndNotification; }));
    ring();
    ASSERT_TRUE(test::wait_until([&] { return notified().size() == 1; }));
}

TEST_F(CallAlertsTest, OutgoingCallsAndProgramsWithoutNotificationsRingWithThePopupAlone)
{
    settings({{"ringing_calls", "notification_only"}});
    start();
    ring("outgoing");
    settle();
    EXPECT_TRUE(notified().empty());
    // The setting asks for notifications alone, but an outgoing call gets none, so hiding its
    // window would leave it without any sign.
    EXPECT_TRUE(window_shown());
    forget(app(), "42", ForgetReason::Ended);
    settle();
    EXPECT_TRUE(notified().empty()) << "an outgoing call is never missed";

    // From here app() carries a null pointer, and the popup must be chosen although the file still
    // says "notification_only".
    notifications.reset();
    EXPECT_EQ(ringing_calls_now(app()), RingingCalls::Popup);
}

// A way for a ringing call to end and whether it then counts as missed. An empty `before` means
// that nothing happened to the call first.
struct EndCase {
    std::string name;
    // What happens to the ringing call before it is forgotten with `why`.
    std::function<void(AppHandle)> before;
    ForgetReason why;
    bool missed;
};

class MissedCallTest : public CallAlertsTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MissedCallTest, ACallNobodyTookStaysAsAMissedCall)
{
    const EndCase& c = GetParam();
    settings({{"ringing_calls", "popup_and_notification"}});
    start();
    // The clock stands still, so the time in the missed call's text can be worked out below from
    // the same number.
    clock.set_unix_seconds(1'800'000'000);
    ring();
    ASSERT_TRUE(test::wait_until([&] { return notified().size() == 1; }));
    if (c.before)
        c.before(app());
    forget(app(), "42", c.why);
    // The incoming notification goes in every case, missed or not; the cases differ in what
    // follows.
    ASSERT_TRUE(test::wait_until([&] { return closed() == std::vector<uint>{7}; })) << "the incoming one goes";
    if (c.missed) {
        ASSERT_TRUE(test::wait_until([&] { return notified("Missed call").size() == 1; }));
    } else {
        settle();
    }
    ASSERT_EQ(notified("Missed call").size(), c.missed ? 1u : 0u);
    EXPECT_EQ(notifications->missed_since_seen(), c.missed ? 1u : 0u);
    if (!c.missed)
        return;
    const QVariantList args = notified("Missed call")[0].arguments();
    EXPECT_EQ(args[4].toString(), "Anna Berg\n+441632960001\n" + QString::fromStdString(call_time_text(1'800'000'000)));
    EXPECT_EQ(args[5].toStringList(), QStringList({"lookup", "Look up", "call_back", "Call back"}));
    const auto hints = qdbus_cast<QVariantMap>(args[6]);
    EXPECT_EQ(hints.value("category").toString(), "call.unanswered");
    // 1 is normal urgency, one step below the ringing call's.
    EXPECT_EQ(hints.value("urgency").value<uchar>(), 1);
    // A timeout of 0 asks the server never to let the notification expire.
    EXPECT_EQ(args[7].toInt(), 0) << "it stays";
    // Forgotten again by a later road, the call is not missed twice.
    forget(app(), "42", ForgetReason::WrapUp);
    settle();
    EXPECT_EQ(notified("Missed call").size(), 1u);
}

// Answered and Dismissed end with the same reason as the first row and still are not missed,
// because what happened to the call counts before the reason. For PopupHidden and TestPopup the
// reason alone rules it out.
INSTANTIATE_TEST_SUITE_P(Roads, MissedCallTest,
                         ::testing::Values(EndCase{"ClosedConversation", {}, ForgetReason::ConversationClosed, true},
                                           EndCase{"EndedInTheCallsList", {}, ForgetReason::Ended, true},
                                           EndCase{"Orphan", {}, ForgetReason::Orphan, true},
                                           EndCase{"Answered",
                                                   [](AppHandle app) {
                                                       // The label is looked up when this runs, since the
                                                       // popup it belongs to is made by ring().
                                                       send_call_state_update(app, popup_label_for(*app.calls, "42"),
                                                                              {.status = "answered", .call_id = "42"});
                                                   },
                                                   ForgetReason::ConversationClosed, false},
                                           EndCase{"Dismissed", [](AppHandle app) { dismiss_call(app, "42"); },
                                                   ForgetReason::ConversationClosed, false},
                                           EndCase{"PopupHidden", {}, ForgetReason::PopupHidden, false},
                                           EndCase{"TestPopup", {}, ForgetReason::TestPopupClosed, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CallAlertsTest, UnderDoNotDisturbThePopupShowsAndOnlyTheMissedCallIsPosted)
{
    // Set before start(), so the server holds notifications back from the beginning.
    server->inhibited = true;
    settings({{"ringing_calls", "notification_only"}});
    start();
    ring();
    // Held back, the notification leaves the popup to show the call, even with notifications alone.
    ASSERT_TRUE(test::wait_until([&] { return window_shown(); }));
    EXPECT_NE(peers.log().find("NOTIFICATION: call_id=42 could not be notified, its popup shows instead"),
              std::string::npos);
    EXPECT_TRUE(notified().empty());
    // The call is forgotten on two roads in a row; the first makes it missed and the second must
    // not add to that.
    forget(app(), "42", ForgetReason::ConversationClosed);
    forget(app(), "42", ForgetReason::ClosedAtOnce);
    ASSERT_TRUE(test::wait_until([&] { return notified("Missed call").size() == 1; }));
}

TEST_F(CallAlertsTest, WithoutANotificationServiceANotificationOnlyCallShowsItsPopupAndItIsLoggedOnce)
{
    settings({{"ringing_calls", "notification_only"}});
    start(false);
    ring();
    // The window starts out hidden and appears once the post has failed, which takes a round trip
    // on the bus, hence the wait.
    ASSERT_TRUE(test::wait_until([&] { return window_shown(); }));
    forget(app(), "42", ForgetReason::ConversationClosed);
    // The count does not depend on the post, which cannot succeed here.
    ASSERT_TRUE(test::wait_until([&] { return notifications->missed_since_seen() == 1; }))
        << "the tray counts the missed call all the same";
    ASSERT_TRUE(test::wait_until([&] { return !desktop_log.empty(); }));
    settle();
    // Two posts have failed by now, the incoming call's and the missed call's, and they share one
    // line.
    EXPECT_EQ(desktop_log.size(), 1u);
}

TEST_F(CallAlertsTest, TheNotificationsAnswerSendsTalkToTheXsiPeerAndThePopupShowsTheCallAnswered)
{
    settings({{"ringing_calls", "notification_only"}});
    start();
    ring();
    ASSERT_TRUE(test::wait_until([&] { return notified().size() == 1; }));
    press(7, QStringLiteral("answer"));
    // The log line comes after the server's answer, so both requests are recorded by the time the
    // wait ends.
    ASSERT_TRUE(test::wait_until(
        [&] { return peers.log().find("NOTIFICATION ACTION: BTN_ANSWER: XSI success") != std::string::npos; }));
    const auto& seen = peers.xsi.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "PUT");
    // The second request names the call by the server's id, with its colon written as %3A.
    EXPECT_EQ(seen[1].path, peers.xsi.user_path() + "/calls/callhalf-7%3A0/Talk");
    EXPECT_NE(peers.log().find("NOTIFICATION ACTION: BTN_ANSWER: call=42 remote=+441632960001"), std::string::npos);
    const std::string label = popup_label_for(calls, "42");
    std::vector<nlohmann::json> events;
    for (const auto& emitted : shell.emitted)
        if (emitted.label == label && emitted.event == "call-state-update")
            events.push_back(emitted.payload);
    // Counts the popup's own events: a second "answered" for the same press would fail here.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value("status", ""), "answered");
    EXPECT_EQ(find_call(app(), "42")->call_state, "answered");
    forget(app(), "42", ForgetReason::ConversationClosed);
    settle();
    EXPECT_TRUE(notified("Missed call").empty());
}

TEST_F(CallAlertsTest, TheNotificationsDeclineDismissesAndClosesThePopupAndDeclinesAtTheXsiPeer)
{
    settings({{"ringing_calls", "popup_and_notification"}});
    start();
    ring();
    ASSERT_TRUE(test::wait_until([&] { return notified().size() == 1; }));
    const std::string label = popup_label_for(calls, "42");
    press(7, QStringLiteral("decline"));
    // As with answering, one request comes before the one that acts on the call.
    ASSERT_TRUE(test::wait_until([&] { return peers.xsi.requests().size() == 2; }));
    EXPECT_EQ(peers.xsi.requests()[1].method, "DELETE");
    EXPECT_FALSE(shell.has_window(label));
    // The default view keeps this from reading an empty optional should the call be gone.
    EXPECT_TRUE(find_call(app(), "42").value_or(CallView{}).dismissed);
    EXPECT_FALSE(find_call(app(), "42").value_or(CallView{}).popup_label.has_value());
    EXPECT_NE(peers.log().find("NOTIFICATION ACTION: BTN_DECLINE: call=42 remote=+441632960001"), std::string::npos);
    ASSERT_TRUE(test::wait_until([&] { return closed() == std::vector<uint>{7}; }));
    settle();
    EXPECT_TRUE(notified("Missed call").empty());

    // A button of a call that no longer rings does nothing.
    press(7, QStringLiteral("answer"));
    settle();
    // Still the two requests of the decline, so the late press sent nothing.
    EXPECT_EQ(peers.xsi.requests().size(), 2u);
}

TEST_F(CallAlertsTest, AMissedCallsLookUpOpensTheLookupSearchingItsNumberAndTheTrayCountsIt)
{
    start();
    // The lookup opens for a signed-in user, whose session is saved.
    const Session session = peers.session();
    save_session(peers.data_dir.path(), session);
    // The password is kept in the vault under the user's id, apart from the session file, so both
    // have to be filled.
    vault.entries[session.xsi_user_id] = session.password;
    peers.context.default_icon.rgba.fill(0xFF);
    ASSERT_TRUE(build_tray(app()));
    ring();
    forget(app(), "42", ForgetReason::ConversationClosed);
    ASSERT_TRUE(test::wait_until([&] { return notified("Missed call").size() == 1; }));
    EXPECT_EQ(shell.tray_tooltip, "Halverin Quendal (1 missed call)");
    ASSERT_FALSE(shell.tray_menu.empty());
    EXPECT_EQ(shell.tray_menu[0].text, "1 missed call");

    // The server has the post before the program has its answer. Waiting until the program knows
    // the missed call makes sure the button finds it.
    ASSERT_TRUE(test::wait_until([&] { return notifications->missed_call("42").has_value(); }));
    press(7, QStringLiteral("lookup"));
    ASSERT_TRUE(test::wait_until([&] { return shell.has_window("search"); }));
    // The plus sign has to be written as %2B, since a bare one in a query is commonly read as a
    // space.
    EXPECT_EQ(shell.windows.at("search").spec.page, "search.html?query=%2B441632960001");

    // Opening the menu shows the count once; from then on the calls count as seen.
    ASSERT_TRUE(shell.tray_menu_opened);
    shell.tray_menu_opened();
    EXPECT_EQ(shell.tray_tooltip, "Halverin Quendal");
    EXPECT_EQ(shell.tray_menu[0].text, "1 missed call") << "the open menu keeps it";
    // At the second opening the calls count as seen, so the entry is gone and the usual first one
    // is back.
    shell.tray_menu_opened();
    EXPECT_EQ(shell.tray_menu[0].id, "login_logout");
}

TEST_F(CallAlertsTest, AMissedCallsCallBackAsksInTheDialWindowAndACallWithoutNumberHasNone)
{
    EXPECT_TRUE(std::ranges::any_of(missed_call_notification({.name = "Anna", .number = "+441632960001"}, {}).actions,
                                    [](const auto& action) { return action.key == kCallBackAction; }));
    // The same call without a number must lose the button, while its other actions are not looked
    // at here.
    EXPECT_FALSE(std::ranges::any_of(missed_call_notification({.name = "Anna"}, {}).actions, [](const auto& action) {
        return action.key == kCallBackAction;
    })) << "there is nothing to call back";

    start();
    ring();
    forget(app(), "42", ForgetReason::ConversationClosed);
    ASSERT_TRUE(test::wait_until([&] { return notifications->missed_call("42").has_value(); }));
    // Pressing the button leads to the window, not to a call: the requests below must not include
    // a new one.
    press(7, QStringLiteral("call_back"));
    // The confirm window asks before anything is dialled (or says why nothing can be).
    ASSERT_TRUE(test::wait_until([&] { return shell.has_window("dial"); }));
    EXPECT_TRUE(std::ranges::none_of(peers.xsi.requests(), [](const auto& r) { return r.path.endsWith("/calls/new"); }))
        << "nothing is dialled before the user confirms";
}

TEST_F(CallAlertsTest, ASignedOutTrayKeepsSayingSoWhileItsMissedCallsAreCountedAndSeen)
{
    start();
    peers.context.default_icon.rgba.fill(0xFF);
    ASSERT_TRUE(build_tray(app()));
    ring();
    // The refused session surfaces after the call rang: the tray says so, with the count beside it.
    app().state->login_window_shown.store(true);
    forget(app(), "42", ForgetReason::ConversationClosed);
    ASSERT_TRUE(test::wait_until([&] { return notified("Missed call").size() == 1; }));
    // Both facts share the tooltip: the signed-out text stays and the count is added after it.
    EXPECT_EQ(shell.tray_tooltip, "Quendal: signed out, click to log in (1 missed call)");

    ASSERT_TRUE(shell.tray_menu_opened);
    shell.tray_menu_opened();
    EXPECT_EQ(shell.tray_tooltip, "Quendal: signed out, click to log in")
        << "seeing the missed calls must not hide that the user is signed out";
}

TEST(ContactCompanyTest, IsTheFirstContactsCompanyOrItsCompanyField)
{
    // The contact's own company wins; when it is empty, the field named exactly "Company" is
    // taken, so "Company Name" does not count. Just the first contact is looked at, even if it has
    // no company and the second has one. Values of the wrong type, or something other than a list
    // of objects, give an empty text and no exception.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"([{"company":"Acme","fields":[{"name":"Company","value":"Other"}]}])", "Acme"},
        {R"([{"company":"","fields":[{"name":"Company Name","value":"No"},{"name":"Company","value":"Berg AB"}]}])",
         "Berg AB"},
        {R"([{"fields":[{"name":"Company","value":""}]},{"company":"Second"}])", ""},
        {R"([{"company":42,"fields":{"name":"Company"}}])", ""},
        {R"([["Acme"]])", ""},
        {R"({"company":"Acme"})", ""},
        {R"([])", ""},
    };
    for (const auto& [contacts, company] : cases)
        EXPECT_EQ(contact_company(nlohmann::json::parse(contacts)), company) << contacts;
}

}  // namespace
}  // namespace quendal
