/*
 * Starts, supersedes and restarts call streams by generation number. start_stream raises
 * stream_generation and turns polling on, and a generation is current only while its number
 * matches and polling stays on. The watchdog looks after a minute, and if the last byte is too old
 * it retires the generation, waits a while for its supervisor to end and starts a replacement.
 * Time is virtual, but supervisors run on the real event loop, so the tests wait for the "stopped"
 * line before the state those supervisors use goes away.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/login_window.h"
#include "calls/call_records.h"
#include "calls/stream_control.h"
#include "context/application_context.h"
#include "core/app_state.h"
#include "tests/fake_service/fake_service.h"
#include "tests/support/loopback_probes.h"
#include "tests/support/manual_clock.h"
#include "tests/support/program.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::wait_until;

class StreamControlTest : public ::testing::Test {
protected:
    std::string log() const { return test::read_file(data_dir.path() + "/quendal.log"); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
    // The supervisors that start_stream leaves to the event loop have run and ended.
    bool stopped(std::uint64_t generation) const
    {
        // The closing bracket belongs to the search, so that generation 1 is not found in a line
        // about generation 10.
        return logged("STREAM: stopped (gen=" + std::to_string(generation) + ")");
    }

    // Generation 5 runs, its supervisor has not ended, and no byte came for `silent` s.
    QCoro::Task<> watch_a_stalled_supervisor(std::uint64_t silent)
    {
        state.stream_generation.store(5);
        state.polling_enabled.set(true);
        // No supervisor really runs here; the count alone stands for one, and a test ends it by
        // storing 0.
        state.active_stream_tasks.store(1);
        state.last_stream_bytes_at.set(clock.unix_seconds() - silent);
        return stream_watchdog_task(app, show_login_window);
    }

    test::TempDataDir data_dir;
    test::ManualClock clock;
    test::RecordingShell shell;
    AppState state{data_dir.path(), std::nullopt, 0, 0};
    CallRegistry calls;
    // A started stream probes the outside hosts too: here they are loopback.
    ApplicationContext context = [] {
        ApplicationContext c;
        test::keep_probes_on_loopback(c.settings);
        return c;
    }();
    // Holds plain pointers to the members above, so it is declared after them and is destroyed
    // before them.
    AppHandle app{.state = &state, .calls = &calls, .shell = &shell, .clock = &clock, .context = &context};
};

TEST_F(StreamControlTest, StartingMakesANewCurrentGeneration)
{
    state.stream_generation.store(4);
    state.login_window_shown.store(true);
    start_stream(app, show_login_window);
    EXPECT_EQ(state.stream_generation.load(), 5u);
    EXPECT_TRUE(state.polling_enabled.get());
    EXPECT_FALSE(state.login_window_shown.load());
    EXPECT_TRUE(logged("STREAM: started (gen=5)"));
    EXPECT_TRUE(stream_is_current(app, 5));
    EXPECT_FALSE(stream_is_current(app, 4));
    // The number still matches here, so this shows that switching polling off is enough to make a
    // generation stale.
    state.polling_enabled.set(false);
    EXPECT_FALSE(stream_is_current(app, 5));
    // Signed out: the supervisor names its address and stops at its first turn.
    ASSERT_TRUE(wait_until([&] { return stopped(5); }));
    EXPECT_EQ(state.active_stream_tasks.load(), 0u);
}

TEST_F(StreamControlTest, OfTwoQuickStartsOnlyTheSecondConnects)
{
    test::FakeService service;
    ASSERT_TRUE(service.listen());
    // Refusing the upgrade makes a connection attempt countable and turns it into a logged error,
    // with no open socket left to close.
    service.on_upgrade("/v1/quendal/ws", [](const test::RecordedRequest&) {
        return test::UpgradeReply{403, "{}", false};
    });
    Session session;
    session.session_token = "t";
    session.websocket_url = "ws://127.0.0.1:" + std::to_string(service.port()) + "/v1/quendal/ws";
    state.session.set(session);

    start_stream(app, show_login_window);
    // The event loop has not turned between the two calls, so the first supervisor finds
    // generation 2 current at its first turn and leaves without connecting.
    start_stream(app, show_login_window);
    ASSERT_TRUE(wait_until([&] { return stopped(1) && logged("STREAM ERROR (#1)"); }));
    EXPECT_TRUE(logged("STREAM: gen 1 superseded or polling stopped, exiting"));
    EXPECT_EQ(service.requests_to("/v1/quendal/ws").size(), 1u);

    // The second supervisor is in its 1 s wait after the refusal. Polling has to be off before
    // that wait ends, or it would connect again and the request count would be 2.
    state.polling_enabled.set(false);
    clock.advance(1s);
    ASSERT_TRUE(wait_until([&] { return stopped(2); }));
    EXPECT_EQ(service.requests_to("/v1/quendal/ws").size(), 1u);
}

struct SilenceCase {
    const char* name;
    std::optional<std::int64_t> silent_for;  // none: no byte ever (0 stored); negative: a clock set back
    bool polling;
    bool restarts;
};

class WatchdogTest : public StreamControlTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(WatchdogTest, RestartsOnlyAfterMoreThanFiveMinutesOfSilence)
{
    state.stream_generation.store(5);
    state.polling_enabled.set(GetParam().polling);
    // The silence is measured at the watchdog's first look, 60 s from now, not at the start. For
    // 301 s the stored time is check_at - 301, which is only 241 s ago at this point.
    const std::uint64_t check_at = clock.unix_seconds() + 60;
    if (GetParam().silent_for)
        state.last_stream_bytes_at.set(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(check_at) - *GetParam().silent_for));
    auto watchdog = stream_watchdog_task(app, show_login_window);

    clock.advance(59s);
    EXPECT_FALSE(logged("WATCHDOG"));
    clock.advance(1s);
    if (!GetParam().restarts) {
        EXPECT_FALSE(logged("WATCHDOG"));
        EXPECT_EQ(state.stream_generation.load(), 5u);
        return;
    }
    EXPECT_TRUE(logged("WATCHDOG: no stream bytes in " + std::to_string(*GetParam().silent_for) +
                       "s, force-restarting stream task"));
    // The old supervisor is gone already: one look, no pause.
    EXPECT_TRUE(logged("WATCHDOG: old dispatcher exited, starting replacement"));
    EXPECT_EQ(clock.unix_seconds(), check_at);
    // Two steps: 5 becomes 6 to retire the old supervisor, and start_stream then makes it 7.
    EXPECT_EQ(state.stream_generation.load(), 7u);
    EXPECT_TRUE(logged("STREAM: started (gen=7)"));
    EXPECT_EQ(state.last_stream_bytes_at.get(), 0u);
    ASSERT_TRUE(wait_until([&] { return stopped(7); }));

    // Cleared bookkeeping keeps the watchdog quiet until the new stream connects.
    clock.advance(600s);
    EXPECT_EQ(state.stream_generation.load(), 7u);
}

// The limit is exclusive: 300 s is still quiet and 301 s restarts. With the clock set back, the
// last byte lies 100 s in the future, and an unsigned difference that wrapped would look like an
// enormous silence.
INSTANTIATE_TEST_SUITE_P(Silences, WatchdogTest,
                         ::testing::Values(SilenceCase{"exactly_300s", 300, true, false},
                                           SilenceCase{"301s", 301, true, true},
                                           SilenceCase{"never_connected", std::nullopt, true, false},
                                           SilenceCase{"polling_off", 5000, false, false},
                                           SilenceCase{"clock_set_back", -100, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamControlTest, TheWatchdogWaitsUpToThirtyFiveSecondsForTheOldSupervisor)
{
    auto watchdog = watch_a_stalled_supervisor(1000);

    clock.advance(60s);
    // The 1000 s of silence at the start plus the 60 s until the first look.
    ASSERT_TRUE(logged("WATCHDOG: no stream bytes in 1060s"));
    EXPECT_EQ(state.stream_generation.load(), 6u) << "superseded before the wait";
    clock.advance(34'500ms);
    EXPECT_FALSE(logged("WATCHDOG: old dispatcher"));
    clock.advance(500ms);
    EXPECT_TRUE(
        logged("WATCHDOG: old dispatcher still draining (superseded; it can no longer reconnect), starting "
               "replacement"));
    // The replacement starts although the count is still 1: generation 5 is no longer current, so
    // the old supervisor cannot connect again beside it.
    EXPECT_TRUE(logged("STREAM: started (gen=7)"));
    ASSERT_TRUE(wait_until([&] { return stopped(7); }));
}

TEST_F(StreamControlTest, AnOldSupervisorThatEndsDuringTheWaitEndsIt)
{
    auto watchdog = watch_a_stalled_supervisor(400);

    // The look at 60 s finds 460 s of silence and begins the wait; one second into it the
    // supervisor still counts as running.
    clock.advance(61s);
    EXPECT_FALSE(logged("WATCHDOG: old dispatcher"));
    state.active_stream_tasks.store(0);
    // The wait looks again at short intervals, so the end is noticed within half a second and not
    // after the full 35 s.
    clock.advance(500ms);
    EXPECT_TRUE(logged("WATCHDOG: old dispatcher exited, starting replacement"));
    ASSERT_TRUE(wait_until([&] { return stopped(7); }));
}

}  // namespace
}  // namespace quendal
