// Calls on the desktop's notifications, through the real program: its frames from the loopback
// service, its notifications on a bus of the test's own, shown by a real notification daemon (dunst)
// or, where dunst cannot press a notification's own buttons, by a stand-in server that says a button
// was pressed; the call's answer at a loopback XSI server.
#include <algorithm>

#include <gtest/gtest.h>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/fake_service/call_frames.h"
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/call_road_program.h"
#include "tests/support/fake_bus_object.h"
#include "tests/support/notification_servers.h"
#include "tests/support/popup_view.h"
#include "tests/support/private_bus.h"
#include "tests/support/temp_home.h"
#include "tests/support/x11_windows.h"

namespace quendal {
namespace {

using test::CallRoadProgram;

using test::kNotificationServer;
using test::StandInNotificationServer;
// The accessibility bus's name and status path, which the test serves itself so that a screen
// reader on the real desktop has no say.
const QString kA11y = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");
// Left open on purpose: the caller adds its comparison and the closing bracket, as in kUiState + "
// === 'answered')".
const QString kUiState = QStringLiteral("import('/popup_store.js').then((m) => m.state.controls.uiState");

// The caller of every call here.
test::FakeCall adas_call(std::int64_t id)
{
    return test::ringing_call(id, "Ada Lovelace", "+15551234567");
}

// A bus of the test's own for the program's notifications, with the accessibility bus's status on it.
class NotificationBus {
public:
    // Returns false when the bus, the object or the name cannot be set up. It must succeed before
    // program_env() is used, because that hands out the running bus's address.
    bool start(bool screen_reader = false)
    {
        if (!bus.start())
            return false;
        desktop = bus.connect(QStringLiteral("desktop"));
        // The flag is captured by value because the answer is called long after start() has
        // returned.
        status.answer = [screen_reader](const QDBusMessage& call) -> std::optional<QVariantList> {
            // In a property Get the first argument is the interface and the second the property's
            // name. value(1) gives an invalid variant when the argument is missing, and the reply
            // is wrapped because Get returns a variant.
            if (call.member() == "Get" && call.arguments().value(1) == "ScreenReaderEnabled")
                return QVariantList{QVariant::fromValue(QDBusVariant(screen_reader))};
            return std::nullopt;
        };
        // The object goes up before the name, so a program that sees the name on the bus finds the
        // object already there.
        return desktop.registerVirtualObject(kA11yPath, &status) && desktop.registerService(kA11y);
    }
    // Sends the program's notifications to this bus and not to the desktop of whoever runs the
    // test.
    std::map<std::string, std::string> program_env() const
    {
        return {{"QUENDAL_TEST_NOTIFICATION_BUS", bus.address().toStdString()}};
    }

    // Members are destroyed in reverse order, so the bus outlives the connection and the object
    // registered on it.
    test::PrivateBus bus;
    // Not connected until start() assigns the real connection; QDBusConnection has no default
    // constructor.
    QDBusConnection desktop{QString()};
    test::FakeBusObject status;
};

// The popup is told from the program's other windows by its size, 350 by 248. It must also be
// viewable, because a popup's page can be loaded while its window stays hidden.
bool popup_window_viewable(CallRoadProgram& road)
{
    const auto windows = test::x11_windows_of(road.program().pid());
    return std::any_of(windows.begin(), windows.end(),
                       [](const test::X11Window& w) { return w.viewable && w.width == 350 && w.height == 248; });
}

// A ringing call is on the desktop beside its popup with the incoming call's hints; the call's end
// takes it away, and as nobody took the call a missed call comes that stays.
TEST(CallNotificationRoadTest, ARingingCallIsOnTheDesktopUntilItEndsAndStaysAsAMissedCall)
{
    // The test reads what dunst itself shows and remembers, so without dunst it is skipped and not
    // failed.
    if (QStandardPaths::findExecutable("dunst").isEmpty())
        GTEST_SKIP() << "needs dunst";
    NotificationBus desktop;
    ASSERT_TRUE(desktop.start());
    QTemporaryDir config;
    test::write_file(config.filePath("dunstrc").toStdString(), test::kDunstCallConfig);
    QProcess dunst;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // dunst takes its session bus from this variable and so becomes the notification server on the
    // test's bus alone.
    env.insert("DBUS_SESSION_BUS_ADDRESS", desktop.bus.address());
    dunst.setProcessEnvironment(env);
    dunst.start("dunst", {"-config", config.filePath("dunstrc")});
    QDBusConnection probe = desktop.bus.connect(QStringLiteral("probe"));
    // The program is started only once the name is taken; otherwise it could look for a
    // notification server before dunst is ready.
    ASSERT_TRUE(test::wait_until([&] { return probe.interface()->isServiceRegistered(kNotificationServer).value(); }));
    test::DunstProbe dunst_shows(probe);
    const auto displayed = [&] { return dunst_shows.displayed(); };
    const auto history = [&] { return dunst_shows.history(); };

    CallRoadProgram road("e2e-notify-dunst",
                         {.settings = {{"ringing_calls", "popup_and_notification"}, {"wrap_up_seconds", 0}},
                          .extra_env = desktop.program_env()});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();
    const auto call = adas_call(4601);
    road.service().send_text(test::lifecycle_frame("open", call, 1));
    auto popup = test::PopupView::open(road, "4601");
    ASSERT_TRUE(popup) << road.diagnostics();
    // The notification has to be on screen before the call is closed, or its disappearance would
    // prove nothing.
    ASSERT_TRUE(test::wait_until([&] { return displayed() == 1; })) << road.diagnostics();

    road.service().send_text(test::lifecycle_frame("close", call, 2));
    ASSERT_TRUE(road.wait_for_log_line("NOTIFICATION: missed call call_id=4601")) << road.diagnostics();
    // The one in the history is the incoming call, now closed; the one still displayed is the
    // missed call.
    ASSERT_TRUE(test::wait_until([&] { return history().size() == 1 && displayed() == 1; })) << road.diagnostics();
    const QVariantMap incoming = history().constFirst();
    EXPECT_EQ(incoming.value("summary").toString(), "Incoming call");
    EXPECT_EQ(incoming.value("message").toString(), "incoming hints Incoming call") << "the hints did not arrive";
    EXPECT_EQ(incoming.value("body").toString(), "Ada Lovelace\n+15551234567");
    EXPECT_EQ(incoming.value("appname").toString(), "Quendal");

    // An ordinary notification comes and goes after its second; the missed call stays.
    QDBusMessage notify = QDBusMessage::createMethodCall(kNotificationServer, test::kNotificationServerPath,
                                                         kNotificationServer, QStringLiteral("Notify"));
    // Notify fixes the order and types of its arguments: the unsigned 0 replaces no earlier
    // notification, and -1 leaves the display time to the server.
    notify << QStringLiteral("probe") << 0u << QString() << QStringLiteral("passing") << QStringLiteral("goes")
           << QStringList() << QVariantMap() << -1;
    ASSERT_EQ(probe.call(notify, QDBus::Block, 10'000).type(), QDBusMessage::ReplyMessage);
    // The history now holds the incoming call and the passing notification, which leaves the
    // missed call as the one displayed.
    ASSERT_TRUE(test::wait_until([&] { return history().size() == 2; }));
    EXPECT_EQ(displayed(), 1);
    // The missed call's fields are read from the history, and it gets there only by being closed.
    dunst_shows.command(QStringLiteral("NotificationCloseAll"));
    ASSERT_TRUE(test::wait_until([&] { return history().size() == 3; }));
    // The newest entry comes first, so of incoming, passing and missed this is the one closed
    // last.
    const QVariantMap missed = history().constFirst();
    EXPECT_EQ(missed.value("summary").toString(), "Missed call");
    EXPECT_EQ(missed.value("category").toString(), "call.unanswered");
    EXPECT_TRUE(missed.value("body").toString().startsWith("Ada Lovelace\n+15551234567\n"))
        << missed.value("body").toString().toStdString();
    // A timeout of 0 means that the notification does not expire by itself.
    EXPECT_EQ(missed.value("timeout").toLongLong(), 0);
    EXPECT_TRUE(road.program().running());

    dunst.terminate();
    // dunst gets ten seconds to end by itself before it is killed.
    if (!dunst.waitForFinished(10'000))
        dunst.kill();
}

// Answer on the notification does what the popup's Answer does: Talk on the call at the XSI server,
// the popup turned to the answered call, the notification gone; answered, the call is not missed.
TEST(CallNotificationRoadTest, TheNotificationsAnswerAnswersTheCallAtTheXsiServerAndThePopupFollows)
{
    NotificationBus desktop;
    ASSERT_TRUE(desktop.start());
    StandInNotificationServer server(desktop.desktop);
    ASSERT_TRUE(server.serve());
    const std::string account = test::call_road_account("e2e-notify-answer");
    test::FakeXsi xsi(QByteArray::fromStdString(account));
    ASSERT_TRUE(xsi.listen());
    const auto call = adas_call(4602);
    // With no tracking id in the list, the call can be matched only by its call id or its number.
    xsi.set_calls(
        {{.call_id = call.primary_call_id, .ext_tracking_id = {}, .remote_number = "tel:" + call.remote_number}});
    CallRoadProgram road("e2e-notify-answer",
                         {.account = account,
                          .settings = {{"ringing_calls", "popup_and_notification"}, {"wrap_up_seconds", 0}},
                          .xsi_base_url = xsi.base_url().toStdString(),
                          .extra_env = desktop.program_env()});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();

    road.service().send_text(test::lifecycle_frame("open", call, 1));
    auto popup = test::PopupView::open(road, "4602");
    ASSERT_TRUE(popup) << road.diagnostics();
    ASSERT_TRUE(popup->wait_shown("#answerBtn")) << road.diagnostics();
    ASSERT_TRUE(test::wait_until([&] { return server.posted("Incoming call").size() == 1; })) << road.diagnostics();
    // Argument 5 of Notify is the action list, keys and labels in turn. The key, here "answer", is
    // what comes back when the button is pressed.
    EXPECT_EQ(server.posted("Incoming call")[0].arguments()[5].toStringList(),
              QStringList({"answer", "Answer", "decline", "Decline"}));

    // The same id is expected in closed() further down, which ties the notification that goes away
    // to the one pressed.
    server.press(7, QStringLiteral("answer"));
    const QByteArray talk = xsi.user_path() + "/calls/" + call.primary_call_id.toPercentEncoding() + "/Talk";
    // The press travels over the bus and the answer over HTTP, so the request is polled for.
    ASSERT_TRUE(test::wait_until([&] {
        return std::any_of(xsi.requests().begin(), xsi.requests().end(), [&](const test::XsiRecord& request) {
            return request.method == "PUT" && request.path == talk;
        });
    })) << road.diagnostics();
    EXPECT_TRUE(road.wait_for_log_line("NOTIFICATION ACTION: BTN_ANSWER: call=4602 remote=+15551234567"));
    EXPECT_TRUE(road.wait_for_log_line("NOTIFICATION ACTION: BTN_ANSWER: XSI success")) << road.diagnostics();
    // The service has sent no "answered" frame here, so the popup can have learned of the answer
    // only from the notification's action.
    EXPECT_TRUE(popup->wait_for(kUiState + " === 'answered')")) << road.diagnostics();
    EXPECT_TRUE(popup->wait_shown("#holdBtn"));
    // The whole list is compared, so a second close or the close of another notification fails
    // too.
    EXPECT_TRUE(test::wait_until([&] { return server.closed() == std::vector<uint>{7}; }));

    // The frame still carries the call as it rang, so the program itself must remember that it was
    // answered.
    road.service().send_text(test::lifecycle_frame("close", call, 2));
    // The popup's going shows that the close was handled; before that, an empty list of missed
    // calls would say nothing.
    EXPECT_TRUE(test::wait_until([&] { return !road.has_popup_page("4602"); })) << road.diagnostics();
    EXPECT_TRUE(server.posted("Missed call").empty()) << "an answered call is not missed";
}

// A missed call's Look up opens the lookup panel searching the caller's number.
TEST(CallNotificationRoadTest, AMissedCallsLookUpOpensTheLookupSearchingTheNumber)
{
    NotificationBus desktop;
    ASSERT_TRUE(desktop.start());
    StandInNotificationServer server(desktop.desktop);
    ASSERT_TRUE(server.serve());
    // The ringing_calls setting is left out, so the program makes the automatic choice.
    CallRoadProgram road("e2e-notify-lookup",
                         {.settings = {{"wrap_up_seconds", 0}}, .extra_env = desktop.program_env()});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    std::vector<test::RecordedRequest> searches;
    // Set up before the start so that the panel's search is both answered and recorded. An empty
    // result will do, because only the number searched for is checked.
    road.service().on("GET", "/v1/quendal/search", [&](const test::RecordedRequest& request) {
        searches.push_back(request);
        return test::Reply::json(200, R"({"contacts":[],"default_links":[]})");
    });
    ASSERT_TRUE(road.start()) << road.diagnostics();
    const auto call = adas_call(4603);
    road.service().send_text(test::lifecycle_frame("open", call, 1));
    ASSERT_TRUE(test::PopupView::open(road, "4603")) << road.diagnostics();
    EXPECT_TRUE(server.posted("Incoming call").empty()) << "no screen reader, nothing chosen: the popup alone";
    road.service().send_text(test::lifecycle_frame("close", call, 2));
    ASSERT_TRUE(test::wait_until([&] { return server.posted("Missed call").size() == 1; })) << road.diagnostics();

    server.press(7, QStringLiteral("lookup"));
    // The plus of +15551234567 stands as %2B in the address, since a bare plus in a query can be
    // read as a space.
    const auto lookup = test::wait_for_devtools_page(road.devtools_port(), [](const test::DevtoolsTarget& page) {
        return page.url.find("/search.html?query=%2B15551234567") != std::string::npos;
    });
    ASSERT_TRUE(lookup) << road.diagnostics();
    EXPECT_TRUE(road.wait_for_log_line("PANEL: lookup opened")) << road.diagnostics();
    // The page can be listed before its search request arrives, and searches[0] may be read only
    // once there is one.
    ASSERT_TRUE(test::wait_until([&] { return !searches.empty(); })) << road.diagnostics();
    EXPECT_EQ(searches[0].query_item("q"), "+15551234567");
}

// One row of the table: setting, screen_reader and do_not_disturb are what the test sets up,
// notified and window_shown what it must then see.
struct RingingCase {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    std::string name;
    nlohmann::json setting;  // null: never chosen
    bool screen_reader;
    bool do_not_disturb;
    bool notified;
    bool window_shown;
};

class RingingCallsRoadTest : public ::testing::TestWithParam<RingingCase> {};

// The setting's three values, the automatic choice with a screen reader running, and do not disturb,
// which leaves the popup to show the call whatever was chosen.
TEST_P(RingingCallsRoadTest, ShowsTheCallAsTheSettingAndTheDesktopSay)
{
    const RingingCase& c = GetParam();
    NotificationBus desktop;
    ASSERT_TRUE(desktop.start(c.screen_reader));
    StandInNotificationServer server(desktop.desktop);
    // Set before the server is up, so that nobody can find it in the other state.
    server.inhibited = c.do_not_disturb;
    ASSERT_TRUE(server.serve());
    nlohmann::json settings = {{"wrap_up_seconds", 0}};
    // A null leaves the key out of the settings altogether, which stands for a user who never
    // chose.
    if (!c.setting.is_null())
        settings["ringing_calls"] = c.setting;
    CallRoadProgram road("e2e-ringing-" + c.name, {.settings = settings, .extra_env = desktop.program_env()});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();
    // The program learns of the screen reader over the bus. A call sent before that could be shown
    // as if none were running.
    if (c.screen_reader) {
        ASSERT_TRUE(road.wait_for_log_line("NOTIFICATION: screen reader running")) << road.diagnostics();
    }

    road.service().send_text(test::lifecycle_frame("open", adas_call(4610), 1));
    auto popup = test::PopupView::open(road, "4610");
    ASSERT_TRUE(popup) << road.diagnostics();
    // The page is loaded and shows Answer in every row, even with notification_only, where just
    // its window stays hidden.
    ASSERT_TRUE(popup->wait_shown("#answerBtn")) << road.diagnostics();
    if (c.notified) {
        ASSERT_TRUE(test::wait_until([&] { return server.posted("Incoming call").size() == 1; })) << road.diagnostics();
    }
    if (c.window_shown) {
        EXPECT_TRUE(test::wait_until([&] { return popup_window_viewable(road); })) << road.diagnostics();
    } else {
        // The only row that expects no window also expects a notification, so this single look
        // comes after the notification was posted.
        EXPECT_FALSE(popup_window_viewable(road)) << road.diagnostics();
    }
    // Checks the count in both directions: no second notification where one is due, and none at
    // all where the popup should stand alone.
    EXPECT_EQ(server.posted("Incoming call").size(), c.notified ? 1u : 0u);
}

// The rows show what outranks what. An explicit "popup" wins over a running screen reader, while
// the unset value (nullptr makes a JSON null) with a screen reader gives both notification and
// window. Do not disturb turns "notification_only" round: no notification, but the window is
// shown.
INSTANTIATE_TEST_SUITE_P(Choices, RingingCallsRoadTest,
                         ::testing::Values(RingingCase{"popup", "popup", true, false, false, true},
                                           RingingCase{"both", "popup_and_notification", false, false, true, true},
                                           RingingCase{"notification", "notification_only", false, false, true, false},
                                           RingingCase{"screenreader", nullptr, true, false, true, true},
                                           RingingCase{"dnd", "notification_only", false, true, false, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quendal
