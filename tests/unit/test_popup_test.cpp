#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <QCoroTask>

#include "calls/popup_windows.h"
#include "maintenance/test_popup.h"
#include "tests/support/call_road_fixture.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCreated = "Popup created, should be visible on your screen now. Auto-closes in 8 seconds.";

// The popup's page address carries the call record as JSON in its data query item. Full decoding
// undoes the percent escapes so the result can be parsed; a missing item gives an empty string,
// which the JSON parser rejects by throwing.
std::string data_of(const std::string& address)
{
    return QUrlQuery(QUrl(QString::fromStdString(address))).queryItemValue("data", QUrl::FullyDecoded).toStdString();
}

TEST(TestCallRecordTest, IsTheMadeUpRingingCallInCompactSortedJson)
{
    // The first argument is the call's start and the second its segment's, in milliseconds since
    // the epoch. The 250 ms between them appear as 22:13:20.250, while the whole second is written
    // without a fraction. The comparison is on the exact text, so key order and spacing count too.
    EXPECT_EQ(test_call_record(1'700'000'000'000, 1'700'000'000'250).dump(),
              R"({"default_links":[],"direction":"incoming","ext_tracking_id":"test-diagnostic-popup","id":99999999,)"
              R"("in_progress":1,"integration":[],"remote_name":"Health Check Test","remote_number":"+15551234567",)"
              R"("segments":[{"extension":"TEST","id":1,"name":"Test","recorded":0,)"
              R"("start_time":"2023-11-14T22:13:20.250+00:00","status":"ringing","sub_status":"","type":"user"}],)"
              R"("start_time":"2023-11-14T22:13:20+00:00"})");
}

class TestPopupTest : public test::CallRoadTest {
protected:
    std::expected<std::string, std::string> press() { return QCoro::waitFor(test_popup(app())); }
    std::vector<std::string> lines() const { return test::log_messages(data_dir.path(), "TEST_POPUP:"); }
    // Looked up by call id because the window's label varies: it is popup-pool-0 when a standby
    // window was taken.
    std::string label() const { return popup_label_for(calls, kTestCallId); }
};

TEST_F(TestPopupTest, PopsTheMadeUpCallAndClosesItAfterEightSeconds)
{
    const auto answer = press();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, kCreated);
    EXPECT_EQ(label(), "popup-test-diagnostic-popup");
    ASSERT_TRUE(shell.has_window(label()));
    const auto record = nlohmann::json::parse(data_of(shell.windows.at(label()).page));
    EXPECT_EQ(record["ext_tracking_id"], kTestCallId);
    EXPECT_EQ(record["remote_name"], "Health Check Test");
    EXPECT_EQ(record["segments"][0]["status"], "ringing");
    EXPECT_FALSE(record.contains("xsi_call_id"));
    EXPECT_FALSE(record.contains("_source"));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"TEST_POPUP: invoked from diagnostics window",
                                        "TEST_POPUP: create_call_popup returned Ok, popup window should be visible"}));
    // Nothing else of a call's road runs: no call state is recorded and no event goes out.
    EXPECT_TRUE(calls.call_states().empty());
    EXPECT_TRUE(shell.emitted.empty());

    // 7999 ms plus 1 ms pins the close to exactly eight seconds.
    clock.advance(7999ms);
    EXPECT_TRUE(shell.has_window(label()));
    EXPECT_TRUE(calls.popup_labels().contains(kTestCallId));
    clock.advance(1ms);
    // The literal label is needed here, since the close also removes the record that label()
    // consults.
    EXPECT_FALSE(shell.has_window("popup-test-diagnostic-popup"));
    EXPECT_FALSE(calls.popup_labels().contains(kTestCallId)) << "the update flow would wait for it";
    EXPECT_EQ(lines().back(), "TEST_POPUP: auto-closed after 8s");
}

TEST_F(TestPopupTest, ShowsWhateverTheFiltersAndTakesTheStandby)
{
    // Both filters and a dismissal of this very call id are in place before the press, and none
    // may hold the popup back.
    settings({{"show_internal", false}, {"show_outgoing", false}});
    dismiss_all({kTestCallId});
    ASSERT_TRUE(spawn_standby_popup(app()));
    ASSERT_TRUE(press());
    EXPECT_EQ(label(), "popup-pool-0");
    EXPECT_TRUE(shell.windows.at("popup-pool-0").visible);
    clock.advance(8s);
    EXPECT_FALSE(shell.has_window("popup-pool-0")) << "the close task closes the window by its recorded label";
    EXPECT_EQ(lines().back(), "TEST_POPUP: auto-closed after 8s");
}

TEST_F(TestPopupTest, AFailedPopupAnswersTheErrorAndStartsNoCloseTask)
{
    // The failure is tied to the label the popup gets when no standby window exists. The answer
    // wraps the shell's error in advice for the user, while the log keeps the bare error.
    shell.fail_create = {"popup-test-diagnostic-popup"};
    const auto answer = press();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              "Popup creation failed: failed to create window popup-test-diagnostic-popup, likely a WebView2, "
              "display, or antivirus issue.");
    EXPECT_EQ(lines().back(), "TEST_POPUP: failed: failed to create window popup-test-diagnostic-popup");
    // No sleeper means the close task is started only once the popup exists.
    EXPECT_EQ(clock.sleepers(), 0u);
}

// The task still drops the label when the user closed the window first, but logs the close only if
// it closed a window itself.
TEST_F(TestPopupTest, AClosedPopupIsForgottenWithoutALogLine)
{
    ASSERT_TRUE(press());
    shell.user_closes(label());
    clock.advance(8s);
    EXPECT_FALSE(calls.popup_labels().contains(kTestCallId));
    EXPECT_NE(lines().back(), "TEST_POPUP: auto-closed after 8s");
}

// The presses come at 0 s and 3 s, so their tasks wake at 8 s and 11 s. The first closes the
// shared window; the second finds none and must add no second log line.
TEST_F(TestPopupTest, ASecondPressBeforeTheCloseAnswersTheSameAndItsTaskFindsNoWindow)
{
    ASSERT_TRUE(press());
    clock.advance(3s);
    const auto again = press();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, kCreated);
    clock.advance(5s);
    EXPECT_FALSE(shell.has_window("popup-test-diagnostic-popup"));
    clock.advance(3s);
    int closed = 0;
    for (const auto& line : lines())
        closed += line == "TEST_POPUP: auto-closed after 8s";
    EXPECT_EQ(closed, 1);
}

class StreamTestTest : public test::CallRoadTest {
protected:
    std::expected<std::string, std::string> ask() { return QCoro::waitFor(test_sse_event(app())); }
};

struct AgeCase {
    const char* name;
    std::int64_t age;  // seconds before now; negative: a clock set back since
    bool live;
    const char* text;
    const char* line;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of AgeCase;
// it makes failures show the case's name.
void PrintTo(const AgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamAgeTest : public StreamTestTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(StreamAgeTest, JudgesTheStreamByItsLastMessage)
{
    const auto& c = GetParam();
    // The subtraction is signed so that a negative age works: -40 puts the last message 40 seconds
    // ahead of the clock, which must read as age 0.
    state.last_frame_at.set(static_cast<std::uint64_t>(static_cast<std::int64_t>(clock.unix_seconds()) - c.age));
    const auto answer = ask();
    ASSERT_EQ(answer.has_value(), c.live);
    // The assertion above has to come first, as it ensures the side read here, value or error, is
    // the one present.
    EXPECT_EQ(c.live ? *answer : answer.error(), c.text);
    EXPECT_EQ(test::log_messages(data_dir.path(), "TEST_STREAM:"), std::vector<std::string>{c.line});
}

// Ages 30 and 31 pin the limit: 30 seconds is still live. The names become test name suffixes, so
// they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ages, StreamAgeTest,
    ::testing::Values(
        AgeCase{"zero_seconds_plural", 0, true, "Live stream is delivering frames (last frame 0 seconds ago).",
                "TEST_STREAM: WS frame age 0s, stream is live"},
        AgeCase{"one_second_singular", 1, true, "Live stream is delivering frames (last frame 1 second ago).",
                "TEST_STREAM: WS frame age 1s, stream is live"},
        AgeCase{"thirty_seconds_still_live", 30, true, "Live stream is delivering frames (last frame 30 seconds ago).",
                "TEST_STREAM: WS frame age 30s, stream is live"},
        AgeCase{"clock_set_back_reads_zero", -40, true, "Live stream is delivering frames (last frame 0 seconds ago).",
                "TEST_STREAM: WS frame age 0s, stream is live"},
        AgeCase{"thirty_one_seconds_stalled", 31, false,
                "Last frame arrived 31 seconds ago, stream appears stalled. Quit and relaunch the Quendal app; if the "
                "issue persists it's usually a corporate firewall, VPN, or antivirus dropping the WebSocket "
                "connection one-way.",
                "TEST_STREAM: WS frame age 31s, stream stalled"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTestTest, NoMessageYetIsItsOwnError)
{
    const auto answer = ask();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("Connected but no frames received yet.")) << answer.error();
    EXPECT_EQ(test::log_messages(data_dir.path(), "TEST_STREAM:"),
              std::vector<std::string>{"TEST_STREAM: no WS frame received yet this session"});
}

TEST_F(StreamTestTest, SignedOutAnswersSoEvenAfterMessages)
{
    // A fresh message would count as live, so the answer shows that the missing session is checked
    // before the age.
    state.last_frame_at.set(clock.unix_seconds());
    state.session.set(std::nullopt);
    const auto answer = ask();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Not signed in, sign in first to test the live stream.");
    EXPECT_TRUE(test::log_messages(data_dir.path(), "TEST_STREAM:").empty());
}

TEST_F(StreamTestTest, TheAgeFollowsTheClock)
{
    state.last_frame_at.set(clock.unix_seconds());
    // The stored time stays put while the clock moves, so the age goes from 30 to 31 seconds and
    // the verdict flips.
    clock.advance(30s);
    EXPECT_TRUE(ask());
    clock.advance(1s);
    EXPECT_FALSE(ask());
}

}  // namespace
}  // namespace quendal
