/*
 * Runs the program as separate processes and checks what becomes of a phone or SIP link handed to
 * it on the command line. In the tests with a signed-in program, a fake XSI server records the
 * call addresses that reach it; that record, the launcher's exit code and output, and the confirm
 * page read over devtools are compared with one another. The fake must be listening before the
 * program is configured, and the program must be up before a second launch can hand it a link. The
 * fake's address list keeps growing during a test, so checks after the first call compare sizes or
 * the last entry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonObject>

#include "app/dial_number.h"
#include "tests/fake_service/call_frames.h"
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/call_road_program.h"
#include "tests/support/devtools_client.h"
#include "tests/support/popup_view.h"
#include "tests/support/temp_home.h"
#include "tests/support/window_manager.h"
#include "tests/support/xsi_fixtures.h"

namespace quendal {
namespace {

using test::CallRoadProgram;
using ::testing::HasSubstr;

// Bounds the wait for a launcher to exit and the wait for the signed-out log line; the other waits
// here rely on the helpers' own defaults.
constexpr auto kLimit = std::chrono::seconds(60);
// Compared as a prefix in confirm_page, so a query or fragment after the page name still matches.
constexpr char kDialPage[] = "quendal://localhost/dial.html";

// What a launch with a link printed and how it ended.
struct Launched {
    // Empty when no exit code was obtained. An empty optional equals no number, so a launch that
    // hangs fails its exit code check instead of passing as 0.
    std::optional<int> code;
    std::string output;
};

// `quendal LINK` in the running program's home, as the desktop starts it for a clicked link.
Launched launch_with(const std::string& home, const std::string& link, std::map<std::string, std::string> env = {})
{
    test::Program launcher(home, std::move(env));
    // The link is a single element of the argument list, whatever blanks, semicolons or newlines
    // it holds.
    launcher.set_arguments({link});
    launcher.start();
    Launched out;
    out.code = launcher.wait_for_exit(kLimit);
    // Read after the wait, so that what the launcher prints just before it ends is included.
    out.output = launcher.output();
    return out;
}

// A signed-in program whose XSI server is a fake of this test's own, reached directly.
struct DialRoad {
    explicit DialRoad(const std::string& name, nlohmann::json settings)
        : xsi(QByteArray::fromStdString(test::call_road_account(name)))
    {
        // Must come before base_url() is read below, so that the address given to the program is
        // one already being served.
        xsi.listen();
        // Built here and not in the initializer list because its options need the listening
        // server's URL. The account is derived from the same name as the fake's, so both sides
        // agree on whose phone places the call.
        road = std::make_unique<CallRoadProgram>(name,
                                                 test::CallRoadOptions{.account = test::call_road_account(name),
                                                                       .settings = std::move(settings),
                                                                       .xsi_base_url = xsi.base_url().toStdString()});
    }

    Launched launch(const std::string& link) { return launch_with(road->home().path(), link); }

    // Declared before `road` on purpose: members are destroyed in reverse order, so the program's
    // side goes first and the server it talks to outlives it.
    test::FakeXsi xsi;
    std::unique_ptr<CallRoadProgram> road;
};

// The confirm window's page, connected, once it asks about `question`.
std::unique_ptr<test::DevtoolsPage> confirm_page(CallRoadProgram& road, const std::string& question)
{
    const auto target = test::wait_for_devtools_page(
        road.devtools_port(), [](const test::DevtoolsTarget& page) { return page.url.starts_with(kDialPage); });
    if (!target)
        return nullptr;
    auto page = std::make_unique<test::DevtoolsPage>();
    // Waits for the exact question as well as for the loaded document, because a page may exist
    // before its text is filled in or still show an earlier link's question. The question is
    // pasted into a single-quoted JavaScript string, so it must hold no quote or backslash. A null
    // result covers a missing page, a failed connection and a different question alike.
    if (!page->connect(target->socket) ||
        !page->wait_for("document.readyState === 'complete' && document.getElementById('question').textContent === " +
                        QString::fromStdString("'" + question + "'")))
        return nullptr;
    return page;
}

bool confirm_page_gone(CallRoadProgram& road)
{
    // Polls, since the window closes some time after the click or key that answers it; the result
    // is false if the page is still listed when the wait gives up.
    return test::wait_until([&] { return !test::find_devtools_page(road.devtools_port(), kDialPage).has_value(); });
}

// A tel: link asks first in a focused window: a real click on Call places the call from the user's
// phone through XSI with the number read in the user's region; a second link is answered with a
// real Enter, a third one turned down with Esc, which dials nothing.
TEST(DialLinkRoadTest, ALinkAsksFirstAndARealClickOrEnterPlacesTheCall)
{
    // The region decides how a national number is read: 020 7946 0958 loses its leading 0 and
    // gains +44, which gives tel:+442079460958.
    DialRoad dial("e2e-dial-confirm", {{"phone_region", "GB"}});
    CallRoadProgram& road = *dial.road;
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    // Started before the program so that it is there to give the confirm window the focus, and
    // kept until the end of the test for the key presses below.
    test::WindowManager window_manager;
    ASSERT_TRUE(road.start()) << road.diagnostics();

    // The %20 escapes stand for spaces, so the program has to decode the link before it reads the
    // number.
    const Launched first = dial.launch("tel:020%207946%200958");
    // Exit code 0 means here that the question was handed to the running program, not that a call
    // was placed; the launcher ends while the question is still open.
    EXPECT_EQ(first.code, 0) << first.output;
    EXPECT_THAT(first.output, HasSubstr("Confirm the call to +44 20 7946 0958 in Quendal's window.\n"));
    auto page = confirm_page(road, "Call +44 20 7946 0958?");
    ASSERT_TRUE(page) << road.diagnostics();
    EXPECT_TRUE(page->wait_for("document.activeElement && document.activeElement.id === 'callBtn'"));
    EXPECT_TRUE(dial.xsi.new_call_addresses().empty()) << "nothing is dialled before the user says so";

    std::optional<std::string> window;
    // The window is picked by process id and size, and its id is kept for the focus check and the
    // click.
    ASSERT_TRUE(test::wait_until([&] {
        return (window = test::shown_window_of(road.program().pid(), "360x180")).has_value();
    })) << "no shown 360x180 confirm window";
    EXPECT_TRUE(test::wait_until([&] { return test::active_window() == window; }))
        << "the confirm window does not have the focus: " << test::active_window().value_or("none");
    EXPECT_TRUE(page->save_screenshot(test::e2e_screenshot_path("dial-confirm")));
    // Takes the middle of the button in page coordinates, which the click then uses as window
    // coordinates. A button starting at x 200 and 80 wide gives 240.
    const auto rect = page->evaluate(
        "(() => { const r = document.getElementById('callBtn').getBoundingClientRect();"
        " return {x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2)}; })()");
    ASSERT_TRUE(rect && rect->isObject());
    ASSERT_TRUE(
        test::click_in_window(*window, rect->toObject().value("x").toInt(), rect->toObject().value("y").toInt()));
    // The click returns before the request has travelled through the program to the fake, so the
    // address is waited for. The comparison with a one-element list then also rules out a call
    // placed twice.
    ASSERT_TRUE(test::wait_until([&] { return !dial.xsi.new_call_addresses().empty(); })) << road.diagnostics();
    EXPECT_EQ(dial.xsi.new_call_addresses(), std::vector<QByteArray>{"tel:+442079460958"});
    EXPECT_TRUE(confirm_page_gone(road)) << "the window stays after the call was placed";
    EXPECT_TRUE(road.wait_for_log_line("XSI NEW CALL RESPONSE: status=201")) << road.diagnostics();

    // Enter calls.
    const Launched second = dial.launch("callto://+15551234567");
    EXPECT_EQ(second.code, 0) << second.output;
    page = confirm_page(road, "Call +1 555-123-4567?");
    ASSERT_TRUE(page) << road.diagnostics();
    // The window is looked up again because the first one has closed. Its presence is tested
    // before the comparison, as two empty optionals would compare equal. The key press names no
    // window and goes to whichever has the focus, so this must hold first.
    ASSERT_TRUE(test::wait_until([&] {
        return (window = test::shown_window_of(road.program().pid(), "360x180")) && test::active_window() == window;
    })) << "the second confirm window does not have the focus";
    ASSERT_TRUE(test::press_key("Return"));
    ASSERT_TRUE(test::wait_until([&] { return dial.xsi.new_call_addresses().size() == 2; })) << road.diagnostics();
    EXPECT_EQ(dial.xsi.new_call_addresses().back(), "tel:+15551234567");
    EXPECT_TRUE(confirm_page_gone(road));

    // Esc turns it down.
    const Launched third = dial.launch("sip:bob@example.com");
    EXPECT_EQ(third.code, 0) << third.output;
    page = confirm_page(road, "Call bob@example.com?");
    ASSERT_TRUE(page) << road.diagnostics();
    ASSERT_TRUE(test::wait_until([&] {
        return (window = test::shown_window_of(road.program().pid(), "360x180")) && test::active_window() == window;
    }));
    ASSERT_TRUE(test::press_key("Escape"));
    EXPECT_TRUE(confirm_page_gone(road));
    // Checked once the window has gone, when the answer has been handled; the two addresses are
    // those of the first and second link.
    EXPECT_EQ(dial.xsi.new_call_addresses().size(), 2u) << "Esc dialled";
    EXPECT_TRUE(road.program().running());
}

// A link that starts the program (none ran) is kept until the saved sign-in is resumed, then asked
// about like any other; the program stays as the running instance.
TEST(DialLinkRoadTest, AProgramStartedByALinkAsksOnceSignedIn)
{
    DialRoad dial("e2e-dial-fresh", {{"phone_region", "GB"}});
    CallRoadProgram& road = *dial.road;
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    // Set before start(), so the link belongs to the first process itself and no second launcher
    // is involved.
    road.program().set_arguments({"tel:+442079460958"});
    ASSERT_TRUE(road.start()) << road.diagnostics();
    auto page = confirm_page(road, "Call +44 20 7946 0958?");
    ASSERT_TRUE(page) << road.diagnostics();
    EXPECT_TRUE(road.wait_for_log_line("DIAL LINK: asking to confirm tel:+442079460958")) << road.diagnostics();
    // Clicked through devtools, as this test starts no window manager and is not about focus.
    EXPECT_TRUE(page->click("#callBtn"));
    ASSERT_TRUE(test::wait_until([&] { return !dial.xsi.new_call_addresses().empty(); })) << road.diagnostics();
    EXPECT_EQ(dial.xsi.new_call_addresses(), std::vector<QByteArray>{"tel:+442079460958"});
    EXPECT_TRUE(road.program().running());
}

// The popup's Call beside the caller's number places the call without asking: the click is the
// user's word.
TEST(DialLinkRoadTest, ThePopupsCallButtonDialsTheCaller)
{
    DialRoad dial("e2e-dial-popup", {{"phone_region", "GB"}, {"ringtone_enabled", false}});
    CallRoadProgram& road = *dial.road;
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();
    road.service().send_text(test::lifecycle_frame("open", test::FakeCall{.popup_id = 4801,
                                                                          .conversation_id = "conv-4801",
                                                                          .remote_name = "Ada Lovelace",
                                                                          .remote_number = "+15551234567",
                                                                          .primary_call_id = "callhalf-4801:0"}));
    auto popup = test::PopupView::open(road, "4801");
    ASSERT_TRUE(popup) << road.diagnostics();
    // offsetParent is null while an element or one of its ancestors has display: none, so this
    // waits until the button is really laid out before it is clicked.
    ASSERT_TRUE(popup->wait_for("document.getElementById('callBackBtn').offsetParent !== null")) << road.diagnostics();
    ASSERT_TRUE(popup->click("#callBackBtn"));
    ASSERT_TRUE(test::wait_until([&] { return !dial.xsi.new_call_addresses().empty(); })) << road.diagnostics();
    EXPECT_EQ(dial.xsi.new_call_addresses(), std::vector<QByteArray>{"tel:+15551234567"});
    EXPECT_TRUE(road.wait_for_log_line("POPUP_UI: BTN_CALL: XSI success")) << road.diagnostics();
    // A single look, not a wait, so it stands after the logged success: by then the call has gone
    // through without a question.
    EXPECT_FALSE(test::find_devtools_page(road.devtools_port(), kDialPage)) << "the popup's Call asked again";
}

// One row of the table below. `says` is matched as a part of the output, so a row may give just
// the telling piece of a longer message.
struct LaunchCase {
    std::string name;
    std::string link;
    int code;
    std::string says;
    QByteArray dialled;  // the address that reached the platform; empty: none
};

// With the confirm off, each launch answers at once: the call placed, the platform's refusal in its
// own words, or the link refused before anything reaches the platform.
TEST(DialLinkRoadTest, WithTheConfirmOffEachLaunchSaysWhatBecameOfItsLink)
{
    DialRoad dial("e2e-dial-direct", {{"phone_region", "GB"}, {"confirm_dial", false}});
    CallRoadProgram& road = *dial.road;
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();

    // Exit code 0 is a placed call, 1 a link that was refused, and 2 an argument not taken as a
    // dial link, even with tel: inside its path. The escaped cases pin down a single round of
    // decoding: %0A becomes a newline and is refused, while %252B becomes %2B, whose percent sign
    // is refused instead of being decoded again to a plus.
    const std::vector<LaunchCase> cases{
        {"Placed", "tel:+442079460958", 0, "Calling +44 20 7946 0958: your phone rings first.\n", "tel:+442079460958"},
        {"RejectedNumber", "tel:+44 12", 1,
         "Not dialled: +44 12 is not a phone number that can be dialled (region GB).\n", ""},
        {"ShellCommand", "tel:;rm -rf ~", 1, "Not dialled: \";rm -rf ~\" is not a phone number or SIP address.\n", ""},
        {"Overlong", "tel:+" + std::string(300, '4'), 1,
         "Not dialled: the link is too long to be a phone number or SIP address.\n", ""},
        {"EncodedNewline", "tel:+442079460958%0Ahand-over", 1,
         "Not dialled: the link holds characters that no phone number or SIP address has.\n", ""},
        {"RawNewline", "tel:+442079460958\nhand-over", 1,
         "Not dialled: the link holds characters that no phone number or SIP address has.\n", ""},
        {"DoubleEncoded", "tel:%252B442079460958", 1,
         "Not dialled: the link holds characters that no phone number or SIP address has.\n", ""},
        {"SipWithParameters", "sip:bob@example.com;transport=tcp", 1, "is not a SIP address that can be dialled", ""},
        {"SipWithHeaders", "sip:bob@example.com?Subject=hi", 1, "is not a SIP address that can be dialled", ""},
        {"OtherScheme", "https://example.com/tel:+442079460958", 2, "quendal: unexpected argument 'https:", ""},
    };
    for (const LaunchCase& c : cases) {
        // The address list carries over from row to row, so a refused link is recognised by an
        // unchanged count, not by an empty list.
        const std::size_t before = dial.xsi.new_call_addresses().size();
        const Launched launched = dial.launch(c.link);
        EXPECT_EQ(launched.code, c.code) << c.name << ": " << launched.output;
        EXPECT_THAT(launched.output, HasSubstr(c.says)) << c.name;
        const auto addresses = dial.xsi.new_call_addresses();
        if (c.dialled.isEmpty())
            EXPECT_EQ(addresses.size(), before) << c.name << " reached the platform";
        else
            EXPECT_EQ(addresses.back(), c.dialled) << c.name;
    }

    // The platform's refusals, with and without its own reason.
    dial.xsi.set_new_call_reply(
        test::xml_reply(400, QByteArray::fromStdString(test::xsi_fixture("new_call_refused.xml"))));
    Launched refused = dial.launch("tel:+442079460958");
    EXPECT_EQ(refused.code, 1);
    EXPECT_THAT(refused.output,
                HasSubstr("Call not placed (400): [Error 110832] Outgoing call to this destination is barred\n"));
    // With an empty body there is no reason to quote, so the message falls back to the program's
    // own wording with the status code.
    dial.xsi.set_new_call_reply(test::xml_reply(403, ""));
    refused = dial.launch("tel:+442079460958");
    EXPECT_EQ(refused.code, 1);
    EXPECT_THAT(refused.output, HasSubstr("Call not placed: the phone system refused the call (403).\n"));

    // The refusal is also said in the window, for a link clicked where no terminal shows it.
    auto page = confirm_page(road, "Not dialled");
    ASSERT_TRUE(page) << road.diagnostics();
    EXPECT_EQ(page->evaluate("document.getElementById('message').textContent")->toString(),
              "Call not placed: the phone system refused the call (403).");
    EXPECT_TRUE(road.program().running());
}

// Signed out, the running instance says so; with no instance and no display to start one on, the
// launch says that instead; neither dials.
TEST(DialLinkRoadTest, SignedOutOrWithoutAnInstanceTheLaunchSaysWhy)
{
    test::TempHome home;
    test::Program signed_out(home.path());
    signed_out.start();
    // The launch must wait for this log line: before it, the instance might not yet have settled
    // that it has no session.
    ASSERT_TRUE(test::wait_until(
        [&] {
            return test::read_file(home.data_dir() + "/quendal.log").find("APP: no session, showing login") !=
                   std::string::npos;
        },
        kLimit))
        << signed_out.output();
    const Launched launched = launch_with(home.path(), "tel:+442079460958");
    EXPECT_EQ(launched.code, 1) << launched.output;
    EXPECT_THAT(launched.output, HasSubstr(std::string(kDialSignedOut) + "\n"));
    EXPECT_TRUE(signed_out.running());

    // A home of its own keeps this launch apart from the signed-out instance, which is still
    // running in the other one.
    test::TempHome empty;
    test::Program nowhere(empty.path());
    nowhere.leave_platform_to_program();
    // Both display variables are overridden so that the launch does not inherit the desktop or X
    // server the tests themselves run on.
    nowhere.set_env("DISPLAY", ":4711");
    nowhere.set_env("WAYLAND_DISPLAY", "");
    nowhere.set_arguments({"tel:+442079460958"});
    nowhere.start();
    EXPECT_EQ(nowhere.wait_for_exit(kLimit), 1) << nowhere.output();
    EXPECT_THAT(
        nowhere.output(),
        HasSubstr("Not dialled: Quendal is not running, and it cannot start here without a graphical display.\n"));
}

}  // namespace
}  // namespace quendal
