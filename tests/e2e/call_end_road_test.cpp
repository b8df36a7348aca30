/*
 * Drives the real program with lifecycle frames from a fake service and follows two ways a call's
 * popup goes away: Decline, which must also reach a fake XSI server, and the call's end with a
 * wrap-up time. Both tests check the prerequisites and start the program before they send a frame.
 * Log lines serve as proof of what was handled and when, beside the list of open popup pages.
 */
#include <gtest/gtest.h>

#include "tests/fake_service/call_frames.h"
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/call_road_program.h"
#include "tests/support/popup_view.h"

namespace quendal {
namespace {

using test::CallRoadProgram;

// The conversation and call ids follow from the popup id: 4601 gives conv-4601 and
// callhalf-4601:0. The log lines and the request path in the tests are matched against these
// forms.
test::FakeCall ringing_call(std::int64_t id)
{
    const QByteArray n = QByteArray::number(static_cast<qint64>(id));
    return test::FakeCall{.popup_id = id,
                          .conversation_id = "conv-" + n,
                          .remote_name = "Ada Lovelace",
                          .remote_number = "+15551234567",
                          .primary_call_id = "callhalf-" + n + ":0"};
}

// Decline in the popup declines the call at the telephony platform while the popup closes itself,
// and the call stays dismissed: a later frame about it pops nothing.
TEST(CallEndRoadTest, DeclineDeclinesAtXsiClosesThePopupAndKeepsTheCallDismissed)
{
    const std::string name = "e2e-decline";
    const std::string account = test::call_road_account(name);
    test::FakeXsi xsi(QByteArray::fromStdString(account));
    ASSERT_TRUE(xsi.listen());
    CallRoadProgram road(name, {.account = account,
                                .settings = {{"ringtone_enabled", false}, {"wrap_up_seconds", 0}},
                                .xsi_base_url = xsi.base_url().toStdString()});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    const auto call = ringing_call(4601);
    // The server lists the call with the same call id, tracking id and number as the frame, so
    // Decline has a call to find there.
    xsi.set_calls({{.call_id = call.primary_call_id,
                    .ext_tracking_id = call.conversation_id,
                    .remote_number = "tel:" + call.remote_number}});
    ASSERT_TRUE(road.start()) << road.diagnostics();

    road.service().send_text(test::lifecycle_frame("open", call, 1));
    auto popup = test::PopupView::open(road, "4601");
    ASSERT_TRUE(popup) << road.diagnostics();
    ASSERT_TRUE(popup->wait_shown("#declineBtn"));
    ASSERT_TRUE(popup->click("#declineBtn"));

    // The colon in the call id is encoded in the path: callhalf-4601:0 becomes callhalf-4601%3A0.
    const QByteArray decline = xsi.user_path() + "/calls/" + call.primary_call_id.toPercentEncoding();
    EXPECT_TRUE(test::wait_until(
        [&] {
            for (const auto& request : xsi.requests())
                if (request.method == "DELETE" && request.path == decline && request.query == "decline=true")
                    return true;
            return false;
        },
        std::chrono::seconds(60)))
        << "no DELETE " << decline.toStdString() << "?decline=true\n"
        << road.diagnostics();
    EXPECT_TRUE(test::wait_until([&] { return !road.has_popup_page("4601"); }, std::chrono::seconds(60)))
        << road.diagnostics();
    // Waiting for both lines puts the next frame after the dismissal and after the server's
    // answer.
    EXPECT_TRUE(road.wait_for_log_line("DISMISS: call_id=4601")) << road.diagnostics();
    EXPECT_TRUE(road.wait_for_log_line("XSI DECLINE RESPONSE: status=200")) << road.diagnostics();

    road.service().send_text(test::lifecycle_frame("update", call, 2));
    // This line shows that the late frame has been handled. Only then does a missing popup mean
    // that it was suppressed and not that it is still on its way.
    EXPECT_TRUE(road.wait_for_log_line(
        "LIFECYCLE update: popup suppressed (dismissed or filtered by settings) conv=conv-4601 popup_id=4601"))
        << road.diagnostics();
    EXPECT_FALSE(road.has_popup_page("4601"));
    EXPECT_TRUE(road.program().running());
}

// With a wrap-up time the popup outlives its call's "close" by that many seconds, then closes.
TEST(CallEndRoadTest, AWrapUpTimeKeepsThePopupOpenThatLongAfterTheCallEnds)
{
    CallRoadProgram road("e2e-wrap-up", {.settings = {{"ringtone_enabled", false}, {"wrap_up_seconds", 2}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();

    const auto call = ringing_call(4701);
    road.service().send_text(test::lifecycle_frame("open", call, 1));
    auto popup = test::PopupView::open(road, "4701");
    ASSERT_TRUE(popup) << road.diagnostics();
    road.service().send_text(test::lifecycle_frame("close", call, 2));

    EXPECT_TRUE(test::wait_until([&] { return !road.has_popup_page("4701"); }, std::chrono::seconds(60)))
        << road.diagnostics();
    // Both times come from the log, so the test's own polling delay does not count towards the two
    // seconds.
    const auto ended = road.logged_at("LIFECYCLE CLOSE: conv=conv-4701 popup_id=4701");
    const auto closed = road.logged_at("POPUP CLOSE: call_id=4701 (wrap-up grace 2s elapsed)");
    ASSERT_TRUE(ended && closed) << road.diagnostics();
    // Only a lower bound is checked: a slow machine may close the popup later, but 1999 ms after
    // the logged end is too early.
    EXPECT_GE(ended->msecsTo(*closed), 2000) << "closed before the wrap-up time was over";
}

}  // namespace
}  // namespace quendal
