#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fake_service/call_frames.h"
#include "tests/support/call_road_program.h"
#include "tests/support/popup_view.h"
#include "tests/support/x11_windows.h"

namespace quendal {
namespace {

using test::CallRoadProgram;
using namespace std::chrono_literals;

constexpr char kPopupTitle[] = "Halverin Quendal";
constexpr char kIdlePopupPage[] = "quendal://localhost/popup.html";

// A ringing call from an outside number (no XSI call behind it: nobody presses a button here).
test::FakeCall ringing_call(std::int64_t id)
{
    return {.popup_id = id,
            .conversation_id = "conv-" + QByteArray::number(static_cast<qint64>(id)),
            .remote_name = "Ada Lovelace",
            .remote_number = "+15551234567"};
}

// The native windows of the program's popups that the X server shows now.
std::set<std::string> shown_popup_windows(CallRoadProgram& road)
{
    std::set<std::string> ids;
    for (const auto& window : test::x11_windows_of(road.program().pid()))
        if (window.name == kPopupTitle && window.viewable)
            ids.insert(window.id);
    return ids;
}

// Every native window of the program, shown or not.
std::set<std::string> all_windows(CallRoadProgram& road)
{
    std::set<std::string> ids;
    for (const auto& window : test::x11_windows_of(road.program().pid()))
        ids.insert(window.id);
    return ids;
}

// The program's pages on the popup page, the idle standby's among them.
std::vector<std::string> popup_pages(CallRoadProgram& road)
{
    std::vector<std::string> urls;
    for (const auto& page : test::devtools_pages(road.devtools_port()))
        if (page.url.starts_with(kIdlePopupPage))
            urls.push_back(page.url);
    return urls;
}

// Calls ringing at once, on the standby and on windows of their own: once they end, each popup's
// window is destroyed (not merely hidden) and its page is gone from the webview, the program holds
// the one idle standby again, and that standby takes the next call with a navigation.
TEST(PopupReleaseRoadTest, EndedPopupsLeaveNoWindowOrPageBehindAndTheStandbyTakesTheNextCall)
{
    CallRoadProgram road("e2e-release", {.settings = {{"ringtone_enabled", false}, {"wrap_up_seconds", 0}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    ASSERT_TRUE(road.start()) << road.diagnostics();

    std::vector<test::FakeCall> calls;
    for (std::int64_t id = 4801; id <= 4804; ++id) {
        calls.push_back(ringing_call(id));
        road.service().send_text(test::lifecycle_frame("open", calls.back()));
    }
    for (const auto& call : calls)
        ASSERT_TRUE(road.wait_for_popup_page(std::to_string(call.popup_id))) << road.diagnostics();
    std::set<std::string> popups;
    ASSERT_TRUE(test::wait_until([&] { return (popups = shown_popup_windows(road)).size() == calls.size(); }, 60s))
        << popups.size() << " popups shown\n"
        << road.diagnostics();
    // At least one took a window of its own, so both roads are covered.
    EXPECT_FALSE(road.log_lines("POPUP FALLBACK SPAWN: call_id=48").empty()) << road.diagnostics();

    for (const auto& call : calls)
        road.service().send_text(test::lifecycle_frame("close", call, 2));
    for (const auto& call : calls)
        EXPECT_TRUE(test::wait_until([&] { return !road.has_popup_page(std::to_string(call.popup_id)); }, 60s))
            << "the page of call " << call.popup_id << " is still there\n"
            << road.diagnostics();
    // One closed popup window may be kept out of sight for the next standby (it has been on screen, so
    // it shows again at once); every other one is destroyed, not just hidden.
    EXPECT_TRUE(test::wait_until(
        [&] {
            const auto left = all_windows(road);
            const auto kept =
                std::count_if(popups.begin(), popups.end(), [&](const std::string& id) { return left.contains(id); });
            return kept <= 1 && shown_popup_windows(road).empty();
        },
        60s))
        << "more than one closed popup's window still exists, or one is still shown\n"
        << road.diagnostics();
    // What stays is the standby: one page on the popup page, without a call.
    const auto standby = road.wait_for_idle_standby();
    ASSERT_TRUE(standby) << road.diagnostics();
    std::vector<std::string> left;
    EXPECT_TRUE(
        test::wait_until([&] { return (left = popup_pages(road)) == std::vector<std::string>{kIdlePopupPage}; }, 60s))
        << left.size() << " popup pages left\n"
        << road.diagnostics();

    const auto next = ringing_call(4805);
    road.service().send_text(test::lifecycle_frame("open", next));
    auto popup = test::PopupView::open(road, "4805");
    ASSERT_TRUE(popup) << road.diagnostics();
    EXPECT_EQ(popup->label(), *standby);
    EXPECT_TRUE(road.wait_for_log_line("POPUP POOL REUSE: call_id=4805 label=" + *standby + " ")) << road.diagnostics();
    EXPECT_TRUE(popup->wait_shown("#answerBtn"));
    EXPECT_TRUE(road.program().running());
}

}  // namespace
}  // namespace quendal
