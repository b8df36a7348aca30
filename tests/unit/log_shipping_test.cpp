/*
 * Checks how the local log is sent to the service in batches. A stored offset counts the lines
 * already sent; a shipment takes the lines after it, at most the last 2000, and moves the offset
 * only when the server accepts them. The fixture supplies a fake service, app state and a clock
 * that moves only when a test advances it, so the periodic loop can be driven step by step. The
 * log file is both the input and the place where a shipment reports its outcome, so tests write it
 * first and read the report from it afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/log_shipping.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/tasks.h"
#include "tests/support/app_fixture.h"
#include "tests/support/program.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::wait_until;

// A log of `total` lines with `offset` of them already sent, and the index of the first line to
// send.
struct WindowCase {
    std::uint64_t total;
    std::uint64_t offset;
    std::uint64_t start;
};

class ShipWindowTest : public ::testing::TestWithParam<WindowCase> {};

// The start is the larger of the offset and total - 2000: with 5000 lines, offset 2999 is raised
// to 3000 while 4500 stays. An offset beyond the end, 6000 in a log of 120 lines, means that the
// log has become shorter, and shipping begins again at 0. An offset equal to the total leaves
// nothing to send.
TEST_P(ShipWindowTest, ShipsFromTheOffsetInsideTheLastTwoThousandLines)
{
    EXPECT_EQ(ship_start(GetParam().total, GetParam().offset), GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(Windows, ShipWindowTest,
                         ::testing::Values(WindowCase{5000, 0, 3000}, WindowCase{5000, 4500, 4500},
                                           WindowCase{5000, 2999, 3000}, WindowCase{5000, 3000, 3000},
                                           WindowCase{120, 6000, 0}, WindowCase{120, 120, 120}, WindowCase{2000, 0, 0},
                                           WindowCase{2001, 0, 1}));

// The upload offset is a number of these lines, so the split must count empty lines and must not
// count a line after the final feed; otherwise the offset would drift from the log.
TEST(SplitLogLinesTest, CountsLinesLikeTheShipmentDoes)
{
    EXPECT_EQ(split_log_lines("").size(), 0u);
    EXPECT_EQ(split_log_lines("a\n").size(), 1u);
    EXPECT_EQ(split_log_lines("a\r\nb").size(), 2u);
    EXPECT_EQ(split_log_lines("a\r\nb")[0], "a");
    EXPECT_EQ(split_log_lines("a\n\nb\n").size(), 3u);
}

class LogShippingTest : public ::testing::Test {
protected:
    // Fills the log with `count` lines "line 0" ... written directly, not through the writer.
    void write_lines(int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "line " + std::to_string(i) + "\n";
        // Replaces the whole file, so a second call leaves only the new lines.
        test::write_file(log_path(), text);
    }

    // Must be declared before `service`, which is a reference into it and is bound in declaration
    // order.
    test::AppFixture f;
    test::FakeService& service = f.service;
};

TEST_F(LogShippingTest, ShipsTheNewestLinesAndAdvancesTheOffset)
{
    service.on("POST", "/v1/quendal/log", Reply::json(200, "{}"));
    write_lines(5000);
    f.state->log_upload_offset.set(4500);

    ASSERT_TRUE(QCoro::waitFor(ship_logs(f.app, "tok")).has_value());
    ASSERT_EQ(service.requests().size(), 1u);
    const auto& request = service.requests()[0];
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const auto batch = nlohmann::json::parse(request.body.toStdString());
    // Checked on the raw bytes because the order of the keys is lost once the body is parsed.
    EXPECT_EQ(request.body.left(9), R"({"logs":")");
    EXPECT_EQ(batch["os"], "linux");
    EXPECT_EQ(batch["version"], std::string(kVersion));
    const std::string logs = batch["logs"];
    EXPECT_TRUE(logs.starts_with("line 4500\nline 4501\n"));
    // The lines are joined by feeds, with none after the last.
    EXPECT_TRUE(logs.ends_with("line 4999"));
    EXPECT_EQ(f.state->log_upload_offset.get(), 5000u);
    EXPECT_EQ(test::read_file(log_upload_offset_path(f.data_dir.path())), "5000");
    EXPECT_THAT(test::read_file(log_path()),
                ::testing::HasSubstr("LOGS SHIPPED: status=200 new_lines=500 offset=5000"));
}

// First the offset equals the line count, then the log is emptied and the offset lies beyond its
// end. Both count as success without a request.
TEST_F(LogShippingTest, NothingNewSendsNothing)
{
    write_lines(120);
    f.state->log_upload_offset.set(120);
    EXPECT_TRUE(QCoro::waitFor(ship_logs(f.app, "tok")).has_value());
    test::write_file(log_path(), "");
    EXPECT_TRUE(QCoro::waitFor(ship_logs(f.app, "tok")).has_value());
    EXPECT_TRUE(service.requests().empty());
    // No report is written when nothing was sent; a report would itself be a new line to ship next
    // time.
    EXPECT_EQ(test::read_file(log_path()), "");
}

// Keeping the offset at 0 means that the same ten lines are due again at the next shipment.
TEST_F(LogShippingTest, AFailedShipmentKeepsTheOffsetAndSaysSo)
{
    service.on("POST", "/v1/quendal/log", Reply::json(500, "{}"));
    write_lines(10);
    const auto result = QCoro::waitFor(ship_logs(f.app, "tok"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Log upload failed (HTTP 500)");
    EXPECT_EQ(f.state->log_upload_offset.get(), 0u);
    EXPECT_THAT(test::read_file(log_path()),
                ::testing::HasSubstr("LOGS SHIPPED: status=500 new_lines=10 (NOT advancing offset)"));
    // The flag stands for a refused token alone; a server error must not stop the automatic
    // passes.
    EXPECT_FALSE(f.state->log_ship_refused.load());
}

TEST_F(LogShippingTest, ShippedTextCarriesNoToken)
{
    service.on("POST", "/v1/quendal/log", Reply::json(200, "{}"));
    // Written straight to the file, so the token has to be removed on the shipping side and not by
    // the log writer.
    test::write_file(log_path(), "STREAM: wss://x.example/ws?token=s3cr3t&version=1\n");
    ASSERT_TRUE(QCoro::waitFor(ship_logs(f.app, "tok")).has_value());
    // Makes sure that there is a body to look at before the check for the missing token.
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_FALSE(service.requests()[0].body.contains("s3cr3t"));
}

// After a 401 the loop keeps running but skips its passes while log_ship_refused is set;
// send_logs_now does not look at the flag.
TEST_F(LogShippingTest, ARefusedTokenStopsTheAutomaticPassesButNotTheButton)
{
    int shipments = 0;
    // Captured by reference, so changing it later changes the service's next answer.
    int status = 401;
    service.on("POST", "/v1/quendal/log", [&](const test::RecordedRequest&) {
        ++shipments;
        return Reply::json(status, "{}");
    });
    write_lines(3);
    spawn_task("log_ship_loop", log_ship_loop(f.app));

    // The first pass is due 30 s after the start: nothing at 29 s, one shipment a second later.
    f.clock.advance(29s);
    EXPECT_EQ(shipments, 0);
    f.clock.advance(1s);
    // The answer arrives through the event loop, so the flag is not set as soon as the clock has
    // moved.
    ASSERT_TRUE(wait_until([&] { return f.state->log_ship_refused.load(); }));
    EXPECT_EQ(shipments, 1);
    EXPECT_THAT(test::read_file(log_path()),
                ::testing::HasSubstr("LOGS: the server refused the session token; log shipping stops"));

    f.clock.advance(300s);
    // Gives the woken loop a turn; without it the unchanged count would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(shipments, 1) << "the automatic pass stays quiet after a refusal";

    status = 200;
    EXPECT_TRUE(QCoro::waitFor(send_logs_now(f.app)).has_value());
    EXPECT_EQ(shipments, 2);

    // A new sign-in clears the flag; the next pass ships again.
    f.state->log_ship_refused.store(false);
    write_lines(40);  // more lines than the shipped count, so there is something new
    f.clock.advance(300s);
    ASSERT_TRUE(wait_until([&] { return shipments == 3; }));
    // The shipment ends when its answer has been taken, after the service counted it: wait for that,
    // so that no task of this test outlives its fixture.
    ASSERT_TRUE(wait_until([&] { return f.state->log_upload_offset.get() == 40; }));
}

// The button reports an error, while the loop passes over both its first and its next turn without
// a request.
TEST_F(LogShippingTest, SignedOutThereIsNothingToSend)
{
    f.sign_out();
    EXPECT_EQ(QCoro::waitFor(send_logs_now(f.app)), std::unexpected(std::string("Not logged in")));
    write_lines(3);
    spawn_task("log_ship_loop", log_ship_loop(f.app));
    f.clock.advance(30s);
    f.clock.advance(300s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace quendal
