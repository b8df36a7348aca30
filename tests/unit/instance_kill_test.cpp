/*
 * Exercises how one instance deals with others in the session: stopping them, repeating that sweep
 * on a timer, and bringing a window forward when a second launch arrives. Fixture joins a scripted
 * system, a recording shell and a manual clock into the AppHandle that the tested functions take.
 * The tests set the answers first, make the call, then read back the stopped pids, the window
 * operations and the log. In the sweep loop test the clock moves by hand, and the loop must be
 * asleep again before it is moved further.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/single_instance.h"
#include "core/app_state.h"
#include "core/tasks.h"
#include "tests/support/manual_clock.h"
#include "tests/support/program.h"
#include "tests/support/recording_shell.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

using test::log_messages;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The order of the members matters: state is built from data_dir, and app points at the members
// above it. A copied Fixture would hold an app that still points into the original.
struct Fixture {
    test::TempDataDir data_dir;
    test::ScriptedSystem system;
    test::RecordingShell shell;
    test::ManualClock clock;
    AppState state{data_dir.path(), std::nullopt, 0, 0};
    AppHandle app{.state = &state, .shell = &shell, .system = &system, .clock = &clock};
};

TEST(KillOtherInstancesTest, StopsEveryOtherInstanceAndReportsTheCounts)
{
    Fixture f;
    // 4242 is this process: it counts towards total_seen but is not stopped, and its place in the
    // middle shows that the sweep carries on past it.
    f.system.instances = {17, 4242, 18, 19};
    // A failed stop is logged and does not end the sweep. stopped() lists attempts, so 18 is in
    // it, but killed_count is 2: four seen, less this process and the failure.
    f.system.stop_fails[18] = "Operation not permitted";

    kill_other_instances(f.app);

    EXPECT_THAT(f.system.stopped(), ElementsAre(17, 18, 19));
    EXPECT_THAT(
        log_messages(f.data_dir.path(), "INSTANCE"),
        ElementsAre("INSTANCE KILL: killed PID 17", "INSTANCE KILL: could not kill PID 18: Operation not permitted",
                    "INSTANCE KILL: killed PID 19", "INSTANCE KILL: completed (killed_count=2 total_seen=4)"));
    // Searches the whole log, not just the lines that log_messages picks out.
    EXPECT_EQ(test::read_file(f.data_dir.path() + "/quendal.log").find("TOTAL_SEEN"), std::string::npos);
}

TEST(KillOtherInstancesTest, AloneInTheSessionStopsNothing)
{
    Fixture f;
    // A sweep with nothing to stop still logs its summary.
    f.system.instances = {4242};

    kill_other_instances(f.app);

    EXPECT_THAT(f.system.stopped(), IsEmpty());
    EXPECT_THAT(log_messages(f.data_dir.path(), "INSTANCE"),
                ElementsAre("INSTANCE KILL: completed (killed_count=0 total_seen=1)"));
}

TEST(InstanceSweepLoopTest, SweepsAfter300SecondsThenEvery600AfterEachSweep)
{
    Fixture f;
    f.system.instances = {4242, 77};
    spawn_task("instance_sweep_loop", instance_sweep_loop(f.app));
    const auto sweeps = [&] { return f.system.instance_queries(); };

    // One second short of the first delay, which also shows that there is no sweep at start.
    f.clock.advance(std::chrono::seconds(299));
    EXPECT_EQ(sweeps(), 0);
    f.clock.advance(std::chrono::seconds(1));
    // The sweep runs on the thread pool; the loop sleeps again once it is back.
    ASSERT_TRUE(test::wait_until([&] { return sweeps() == 1 && f.clock.sleepers() == 1; }));
    EXPECT_THAT(f.system.stopped(), ElementsAre(77));

    // The wait above also asks for one sleeper because the next delay begins when the loop goes
    // back to sleep; time moved before that might not count towards the 600 seconds.
    f.clock.advance(std::chrono::seconds(599));
    EXPECT_EQ(sweeps(), 1);
    f.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::wait_until([&] { return sweeps() == 2 && f.clock.sleepers() == 1; }));
    EXPECT_THAT(log_messages(f.data_dir.path(), "INSTANCE KILL: completed"),
                ElementsAre("INSTANCE KILL: completed (killed_count=1 total_seen=2)",
                            "INSTANCE KILL: completed (killed_count=1 total_seen=2)"));
}

struct SecondInstanceCase {
    std::string name;
    bool signed_in;
    std::vector<std::string> windows;
    // Applies to the window labelled "search" alone; the others start hidden but not minimized.
    bool search_minimized;
    std::vector<std::string> operations;
    // Whether the desktop shows a tray icon.
    bool tray_host = true;
};

class SecondInstanceTest : public ::testing::TestWithParam<SecondInstanceCase> {};

TEST_P(SecondInstanceTest, BringsBackTheRightWindow)
{
    const auto& c = GetParam();
    Fixture f;
    f.shell.tray_host = c.tray_host;
    if (c.signed_in) {
        Session session;
        session.session_token = "t";
        f.state.session.set(session);
    }
    // Only the labels of the row are entered in the shell, so a row can leave out the search
    // window and expect no operation at all.
    for (const auto& label : c.windows) {
        f.shell.windows[label].visible = false;
        f.shell.windows[label].minimized = label == "search" && c.search_minimized;
    }

    on_second_instance(f.app, {"--ignored"}, "/ignored");

    EXPECT_EQ(f.shell.operations, c.operations);
    // The end state is checked only where the search window should come back; without a tray host
    // the menu window is shown in its place. The empty() test must come before front().
    if (c.signed_in && c.tray_host && !c.windows.empty() && c.windows.front() == "search") {
        EXPECT_TRUE(f.shell.windows["search"].visible);
        EXPECT_FALSE(f.shell.windows["search"].minimized);
        EXPECT_TRUE(f.shell.windows["search"].focused);
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, SecondInstanceTest,
    ::testing::Values(
        SecondInstanceCase{
            "SignedOutShowsTheLoginWindow", false, {"login", "search"}, false, {"show login", "focus login"}},
        SecondInstanceCase{"SignedInRestoresTheMinimizedLookupPanel",
                           true,
                           {"search", "login"},
                           true,
                           {"show search", "unminimize search", "focus search"}},
        SecondInstanceCase{"SignedInWithoutLookupPanelDoesNothing", true, {"login", "popup-pool-0"}, false, {}},
        // Without a tray host a launch is the only way to the tray menu.
        SecondInstanceCase{"SignedInWithoutTrayHostShowsTheMenuWindow",
                           true,
                           {"search"},
                           true,
                           {"tray-menu-window Halverin Quendal"},
                           false},
        SecondInstanceCase{"SignedOutWithoutTrayHostShowsTheLoginWindow",
                           false,
                           {"login"},
                           false,
                           {"show login", "focus login"},
                           false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quendal
