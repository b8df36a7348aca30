/*
 * Drives one phone call from ring to hang-up in the started program, with the service and the
 * call-control server played by objects inside the test. One account name and one issued token tie
 * these objects to the prepared home, so both must exist before the home and the program do. The
 * test then watches three places: the fake server's call state, the popup's page through DevTools,
 * and the program's log. Each button press is followed by a wait on these, because the effect
 * comes back asynchronously.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "tests/fake_service/demo_calls.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program.h"
#include "tests/support/signed_in_home.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;

// The demo line of scripts/run against the real program: a call rings, its popup shows the CRM
// contact, and the popup's buttons answer, hold, resume and end it through the service's relay to
// the call-control server, whose answers come back on the stream.
TEST(DemoCallTest, ThePopupShowsTheContactAndItsButtonsDriveTheCall)
{
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
    test::FakeService service;
    ASSERT_TRUE(service.listen());
    const std::string account = "e2e-demo-" + std::to_string(::getpid()) + "@example.com";
    test::FakeXsi xsi(QByteArray::fromStdString(account));
    ASSERT_TRUE(xsi.listen());
    test::DemoSessions sessions;
    const QByteArray token = sessions.issue();
    test::DemoCalls demo(service, xsi, sessions, test::DemoCallTimes{.ring_every = 0ms, .unanswered_after = 600s});
    test::SignedInHome home(account, token.toStdString(), xsi.base_url().toStdString());
    ASSERT_TRUE(home.vault_ready());

    const int port = test::free_port();
    ASSERT_NE(port, 0);
    test::Program program(home.path(), {{"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(port)},
                                        {"QUENDAL_KNOWN_XSI_HOST", xsi.host().toStdString()},
                                        test::service_address(service)});
    program.start();
    // Rung once the stream's first calls list is in, so that the call takes the lifecycle road.
    ASSERT_TRUE(test::wait_until([&] { return home.logged("WS: initial poll"); }, 60s))
        << home.log() << program.output();
    ASSERT_TRUE(demo.ring());

    std::optional<std::string> socket;
    // The address is matched by its start, since the call's own data follows "data=". The last
    // poll leaves its result in socket, so it can be dereferenced once this assertion has passed.
    ASSERT_TRUE(test::wait_until(
        [&] { return (socket = test::find_devtools_page(port, "quendal://localhost/popup.html?data=")).has_value(); },
        60s))
        << home.log();
    test::DevtoolsPage popup;
    ASSERT_TRUE(popup.connect(*socket));
    // A failed evaluation reads as empty text, so a polling wait tries again instead of
    // dereferencing an empty optional.
    const auto text_of = [&](const char* id) {
        const auto value = popup.evaluate(QStringLiteral("document.getElementById('%1').textContent").arg(id));
        return value ? value->toString().trimmed().toStdString() : std::string();
    };
    // click() yields undefined, so ", true" gives the evaluation a value to return. A failed
    // assertion here leaves only the lambda; the test itself goes on.
    const auto press = [&](const char* id) {
        ASSERT_TRUE(popup.evaluate(QStringLiteral("document.getElementById('%1').click(), true").arg(id))) << id;
    };
    // An empty call list becomes "gone", which also keeps front() off an empty list.
    const auto xsi_state = [&]() -> QByteArray { return xsi.calls().empty() ? "gone" : xsi.calls().front().state; };

    const std::string caller = test::demo_callers().front().name.toStdString();
    EXPECT_TRUE(test::wait_until([&] {
        return text_of("callerName").starts_with(caller) &&
               text_of("fieldsSection").find("Brightwater Dental") != std::string::npos;
    })) << text_of("callerName")
        << " / " << text_of("fieldsSection") << home.log();

    press("answerBtn");
    EXPECT_TRUE(test::wait_until([&] { return xsi_state() == "Active" && home.logged("LIFECYCLE: action=update"); }))
        << xsi_state().constData() << home.log();
    EXPECT_EQ(text_of("callStatus"), "Connected");

    press("holdBtn");
    // Server state and page text must hold in the same poll: "Held" with the popup still at
    // "Connected" keeps waiting.
    EXPECT_TRUE(test::wait_until([&] { return xsi_state() == "Held" && text_of("callStatus") == "On hold"; }))
        << xsi_state().constData();

    press("resumeBtn");
    EXPECT_TRUE(test::wait_until([&] { return xsi_state() == "Active" && text_of("callStatus") == "Connected"; }))
        << xsi_state().constData();

    press("endBtn");
    EXPECT_TRUE(test::wait_until([&] { return xsi_state() == "gone" && home.logged("LIFECYCLE CLOSE:"); }))
        << xsi_state().constData() << home.log();
    EXPECT_TRUE(demo.active_calls().empty());
    EXPECT_FALSE(home.logged(token.toStdString())) << "the session token reached the log";
}

}  // namespace
}  // namespace quendal
