#include <gtest/gtest.h>

#include <string>

#include "calls/popup_windows.h"
#include "calls/websocket_session.h"
#include "tests/fake_service/call_frames.h"
#include "tests/support/call_road_program.h"

namespace quendal {
namespace {

using test::CallRoadProgram;

test::FakeCall flood_call(std::int64_t id)
{
    const QByteArray n = QByteArray::number(static_cast<qint64>(id));
    return test::FakeCall{.popup_id = id,
                          .conversation_id = "conv-" + n,
                          .remote_name = "Caller " + n,
                          .remote_number = "+1555000" + n,
                          .primary_call_id = "callhalf-" + n + ":0"};
}

// What a broken service or a replayed stream can send: a calls list nested 100,000 levels deep, a
// frame far over the stream's size limit and a flood of call opens. The program keeps running, pops
// no more than its popup limit, says which calls it did not show, and still answers its stream.
TEST(HostileStreamTest, TheProgramStaysUpAndAnswersAfterADeepListAnOversizedFrameAndACallFlood)
{
    CallRoadProgram road("e2e-hostile", {.settings = {{"wrap_up_seconds", 0}}});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    road.service().on("GET", "/v1/quendal/integration", test::Reply::json(200, R"({"contacts":[]})"));
    ASSERT_TRUE(road.start()) << road.diagnostics();
    ASSERT_TRUE(road.wait_for_idle_standby()) << road.diagnostics();

    // A calls list nested far deeper than any real one is refused, not built.
    const std::size_t depth = 100000;
    road.service().on("GET", "/v1/quendal/poll",
                      test::Reply::json(200, QByteArray(R"({"data":{"calls":)") + QByteArray(depth, '[') +
                                                 QByteArray(depth, ']') + "}}"));
    road.service().send_text(R"({"event":"call.updated","trace_id":"deep-1"})");
    ASSERT_TRUE(road.wait_for_log_line("WS POLL ERROR: Parse error: the answer is not JSON")) << road.diagnostics();
    road.service().on("GET", "/v1/quendal/poll", test::Reply::json(200, R"({"data":{"calls":[]}})"));

    // A frame over the size limit ends that connection; the stream connects again.
    const auto connections = road.log_lines("WS: connected").size();
    road.service().send_text(R"({"event":"call.updated","pad":")" +
                             QByteArray(static_cast<qsizetype>(kMaxIncomingMessageBytes + 1024), 'x') + R"("})");
    ASSERT_TRUE(test::wait_until([&] { return road.log_lines("WS: connected").size() > connections; },
                                 std::chrono::seconds(90)))
        << road.diagnostics();

    // A flood of opens: the first calls up to the limit pop, every further one is logged and not shown.
    const std::int64_t first = 6000;
    const std::int64_t count = 150;
    for (std::int64_t id = first; id < first + count; ++id)
        road.service().send_text(test::lifecycle_frame("open", flood_call(id)));
    const std::string last = std::to_string(first + count - 1);
    ASSERT_TRUE(road.wait_for_log_line("POPUP LIMIT: call_id=" + last + " not shown", std::chrono::seconds(120)))
        << road.diagnostics();
    EXPECT_EQ(road.log_lines("POPUP LIMIT: call_id=").size(), static_cast<std::size_t>(count) - kMaxStandingPopups);

    // The program still answers: a frame asking for the calls list is still fetched and answered.
    road.service().send_text(R"({"event":"call.updated","trace_id":"after-flood"})");
    EXPECT_TRUE(road.wait_for_log_line("WS POLL: 0 calls (trigger: call.updated trace_id=after-flood)"))
        << road.diagnostics();
    EXPECT_TRUE(road.program().running()) << road.diagnostics();
}

}  // namespace
}  // namespace quendal
