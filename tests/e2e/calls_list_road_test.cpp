#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "tests/support/call_road_program.h"
#include "tests/support/popup_view.h"
#include "tests/support/program.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::int64_t kCallId = 7301;
const std::string kCall = std::to_string(kCallId);

// A contact as the service puts it into a calls-list entry.
json contact()
{
    return json{{"id", "c-7"},
                {"fields", json::array({json{{"name", "Contact"}, {"value", "Grace Hopper"}},
                                        json{{"name", "Company"}, {"value", "Navy Labs"}},
                                        json{{"name", "Phone"}, {"value", "+15559876543"}, {"is_phone", true}}})},
                {"links", json::array()}};
}

// The call as the service lists it, with its first segment in `status` / `sub_status`.
json listed_call(const std::string& status, const std::string& sub_status)
{
    return json{{"id", kCallId},
                {"direction", "incoming"},
                {"remote_name", "Caller From List"},
                {"remote_number", "+15559876543"},
                {"segments", json::array({json{{"status", status}, {"sub_status", sub_status}}})},
                {"integration", json::array({contact()})},
                {"default_links", json::array()}};
}

// The popup's card as the page shows it: caller, header and call status.
std::string card(test::PopupView& view)
{
    return view.text("#callerName .caller-name-text") + " | " + view.text("#headerTitle") + " | " +
           view.text("#callStatus");
}

bool shows(test::PopupView& view, const std::string& caller, const std::string& header, const std::string& status)
{
    return view.wait_for_text("#callerName .caller-name-text", caller, 90s) &&
           view.wait_for_text("#headerTitle", header, 90s) && view.wait_for_text("#callStatus", status, 90s);
}

// One line of the program's log with its time stamp ("[2026-12-16 16:00:00.000] TEXT").
struct TimedLine {
    QDateTime at;
    std::string text;
};

std::vector<TimedLine> timed_log_lines(const std::string& log)
{
    std::vector<TimedLine> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto stamp_end = line.find("] ");
        if (!line.starts_with('[') || stamp_end == std::string::npos)
            continue;
        const QDateTime at = QDateTime::fromString(QString::fromStdString(line.substr(1, stamp_end - 1)),
                                                   QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (at.isValid())
            lines.push_back({at, line.substr(stamp_end + 2)});
    }
    return lines;
}

// The calls-list road through the real program with the event stream down: the service refuses the
// stream, so after its third refusal the program polls the calls list on every retry. The service's
// list then drives the popup alone: it is created from a list entry, shows the contact the entry
// carries, follows the entry's states from list to list, and closes once the call has been missing
// from the lists for more than a minute.
//
// The program's popup clean-up polls the same list every 10 s and would close the popup by its own
// orphan rule before the next fallback poll comes round; its fetches are answered with a failure
// here, so that what closes the popup is the fallback poll's ended rule. A fallback poll is told
// apart by what comes just before it: a refused stream upgrade.
class CallsListRoadTest : public ::testing::Test {
protected:
    // Nothing here reads the window system, so the program stays off the shared display where other
    // tests watch the focus.
    CallsListRoadTest()
        : road("e2e-calls-list",
               test::CallRoadOptions{.accept_stream = false, .extra_env = {{"QT_QPA_PLATFORM", "offscreen"}}})
    {}

    void SetUp() override
    {
        if (const auto missing = road.missing_prerequisite())
            GTEST_FAIL() << *missing;
        auto& service = road.service();
        service.on_upgrade("/v1/quendal/ws", [this](const test::RecordedRequest&) {
            upgrade_refused = true;
            return test::UpgradeReply{503, R"({"error":"stream unavailable"})", false};
        });
        service.on("GET", "/v1/quendal/poll", [this](const test::RecordedRequest&) {
            if (!upgrade_refused) {
                ++cleanup_polls;
                test::Reply failed;
                failed.status = 503;
                failed.body = "<html>busy</html>";
                failed.headers.emplace_back("Content-Type", "text/html");
                return failed;
            }
            upgrade_refused = false;
            return test::Reply::json(200, json{{"data", json{{"calls", calls}}}}.dump().c_str());
        });
    }

    // Lists the call in `status` / `sub_status` and waits until the popup shows `header` and `shown`.
    bool list_and_show(const std::string& status, const std::string& sub_status, const std::string& header,
                       const std::string& shown)
    {
        calls = json::array({listed_call(status, sub_status)});
        return shows(*popup, "Grace Hopper", header, shown);
    }

    test::CallRoadProgram road;
    json calls = json::array();
    bool upgrade_refused = false;
    int cleanup_polls = 0;
    std::unique_ptr<test::PopupView> popup;
};

TEST_F(CallsListRoadTest, AFallbackPollPopsTheCallFollowsItsStatesAndClosesItOnceEnded)
{
    calls = json::array({listed_call("ringing", "active")});
    ASSERT_TRUE(road.start()) << road.diagnostics();

    popup = test::PopupView::open(road, kCall, 90s);
    ASSERT_TRUE(popup) << road.diagnostics();
    // The contact comes with the list entry: no lookup is asked of the service.
    EXPECT_TRUE(shows(*popup, "Grace Hopper", "Incoming call", "Ringing")) << card(*popup) << road.diagnostics();
    EXPECT_FALSE(
        road.log_lines("POPUP CREATE: call_id=" + kCall + " direction=incoming remote=+15559876543 new=true").empty())
        << road.diagnostics();
    EXPECT_FALSE(road.log_lines("POLL FALLBACK: got 1 calls").empty()) << road.diagnostics();
    EXPECT_TRUE(road.log_lines("integration data pending").empty()) << road.diagnostics();

    // Each later list moves the open popup on.
    EXPECT_TRUE(list_and_show("answered", "active", "Active call", "Connected")) << card(*popup) << road.diagnostics();
    EXPECT_TRUE(road.wait_for_log_line("STATE: call=" + kCall + "  -> answered (emit answered)", 30s))
        << road.diagnostics();
    EXPECT_TRUE(list_and_show("answered", "held", "On hold", "On hold")) << card(*popup) << road.diagnostics();
    EXPECT_TRUE(road.wait_for_log_line("STATE: call=" + kCall + " answered -> held (emit held)", 30s))
        << road.diagnostics();

    // The call leaves the list; the popup stays until a fallback poll finds it gone for over a minute.
    calls = json::array();
    const auto closed = road.wait_for_log_line("POPUP CLOSE: call_id=" + kCall + " (ended ", 240s);
    ASSERT_TRUE(closed) << road.diagnostics();
    EXPECT_GT(std::stol(closed->substr(closed->find("(ended ") + 7)), 60) << *closed;
    EXPECT_TRUE(test::wait_until([&] { return !road.has_popup_page(kCall); }, 60s)) << road.diagnostics();

    // By the program's own clock: the close came with a fallback poll's empty list, more than a
    // minute after the last list that held the call.
    const auto log = timed_log_lines(road.home().log());
    const auto close =
        std::find_if(log.begin(), log.end(), [&](const TimedLine& line) { return line.text == *closed; });
    ASSERT_NE(close, log.end());
    const auto polled_before = [&](const std::string& text) {
        return std::find_if(std::make_reverse_iterator(close), log.rend(),
                            [&](const TimedLine& line) { return line.text.starts_with(text); });
    };
    const auto last_poll = polled_before("POLL FALLBACK");
    const auto last_listing = polled_before("POLL FALLBACK: got 1 calls");
    ASSERT_NE(last_poll, log.rend());
    ASSERT_NE(last_listing, log.rend());
    EXPECT_EQ(last_poll->text, "POLL FALLBACK: got 0 calls");
    EXPECT_GT(last_listing->at.msecsTo(close->at), 60000) << last_listing->text << " .. " << close->text;
    EXPECT_TRUE(road.log_lines("closing orphan").empty()) << road.diagnostics();
    EXPECT_GT(cleanup_polls, 0) << "the clean-up never polled while the popup was open";
    EXPECT_TRUE(road.service().requests_to("/v1/quendal/integration").empty());
    EXPECT_FALSE(road.log_lines("STREAM ERROR (#3): ws_connect: ").empty()) << road.diagnostics();
}

}  // namespace
}  // namespace quendal
