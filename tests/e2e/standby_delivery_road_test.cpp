#include <gtest/gtest.h>

#include "tests/fake_service/call_frames.h"
#include "tests/support/call_road_program.h"
#include "tests/support/popup_view.h"

namespace quendal {
namespace {

using test::CallRoadProgram;

// A mark left in the idle standby's document: a page that shows its call in the same document still
// has it, a page loaded anew has not.
const QString kMarked = QStringLiteral("window.standbyMark === 'idle'");

// The ready standby takes the call without loading a document: its page is handed the record, draws
// the caller, answers, and carries the call's address in its URL, so that a reload shows the same
// call. The next call goes to the fresh standby built after it, never to the taken one.
TEST(StandbyDeliveryRoadTest, TheStandbyDrawsTheCallInPlaceAndAReloadComesBackToIt)
{
    CallRoadProgram road("e2e-in-place", {.settings = {{"wrap_up_seconds", 0}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();
    const auto standby = road.wait_for_idle_standby();
    ASSERT_TRUE(standby) << road.diagnostics();
    const auto idle = test::find_devtools_page(road.devtools_port(), "quendal://localhost/popup.html");
    ASSERT_TRUE(idle) << road.diagnostics();
    test::DevtoolsPage idle_page;
    ASSERT_TRUE(idle_page.connect(*idle));
    ASSERT_TRUE(idle_page.evaluate("window.standbyMark = 'idle', true"));

    road.service().send_text(test::lifecycle_frame("open", test::ringing_call(4301, "Ada Lovelace", "+15551234567")));
    const std::string in_place = "POPUP POOL IN PLACE: call_id=4301 label=" + *standby;
    ASSERT_TRUE(road.wait_for_log_line(in_place + " \xE2\x86\x92 record handed over")) << road.diagnostics();
    ASSERT_TRUE(road.wait_for_log_line(in_place + " answered")) << road.diagnostics();
    auto popup = test::PopupView::open(road, "4301");
    ASSERT_TRUE(popup) << road.diagnostics() << "\nthe page's address must carry the call's record";
    EXPECT_EQ(popup->label(), *standby);
    EXPECT_TRUE(popup->wait_for_text("#callerName", "Ada Lovelace")) << popup->text("#callerName");
    EXPECT_EQ(popup->evaluate(kMarked), QJsonValue(true)) << "no new document was loaded";
    EXPECT_TRUE(road.log_lines("POPUP POOL NAV: call_id=4301 ").empty()) << road.diagnostics();

    popup->evaluate("location.reload(), true");
    ASSERT_TRUE(popup->wait_for("document.readyState === 'complete' && !(" + kMarked + ")"));
    ASSERT_TRUE(popup->wait_for(
        "import('/popup_store.js').then((m) => m.state.call.id != null && String(m.state.call.id) === '4301')"));
    EXPECT_TRUE(popup->wait_for_text("#callerName", "Ada Lovelace")) << popup->text("#callerName");

    const auto next = road.wait_for_idle_standby();
    ASSERT_TRUE(next) << road.diagnostics();
    ASSERT_NE(*next, *standby);
    road.service().send_text(test::lifecycle_frame("open", test::ringing_call(4302, "Grace Hopper", "+15551234567")));
    ASSERT_TRUE(road.wait_for_log_line("POPUP POOL IN PLACE: call_id=4302 label=" + *next + " answered"))
        << road.diagnostics();
    auto second = test::PopupView::open(road, "4302");
    ASSERT_TRUE(second) << road.diagnostics();
    EXPECT_TRUE(second->wait_for_text("#callerName", "Grace Hopper"));
    EXPECT_EQ(popup->text("#callerName"), "Ada Lovelace") << "the first call's window keeps its call";
    EXPECT_EQ(road.log_lines("POPUP POOL IN PLACE: call_id=").size(), 4u) << road.diagnostics();
}

}  // namespace
}  // namespace quendal
