/*
 * Signals the running program to restart and checks that it exits with 0 and that a single new
 * instance takes its place. The test holds no handle to the new process, so it finds it through
 * the shared home: the log shows when it is ready and the heartbeat file gives its pid.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "app/instance_heartbeat.h"
#include "tests/support/home_instances.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

constexpr auto kLimit = std::chrono::seconds(60);

TEST(RestartTest, QuitAndRestartLeavesExactlyOneNewInstance)
{
    test::TempHome home;
    test::InstanceSweeper sweeper{home.path()};
    const std::string log = home.data_dir() + "/quendal.log";
    // Both instances write to one log, so the count goes from 1 to 2 once the second is ready.
    const auto times_ready = [&] {
        std::size_t count = 0;
        const std::string content = test::read_file(log);
        for (auto at = content.find("APP: no session, showing login"); at != std::string::npos;
             at = content.find("APP: no session, showing login", at + 1))
            ++count;
        return count;
    };

    test::Program first(home.path());
    first.start();
    ASSERT_TRUE(test::wait_until([&] { return times_ready() == 1; }, kLimit)) << test::read_file(log);
    const auto first_pid = static_cast<std::uint32_t>(first.pid());

    ASSERT_EQ(::kill(static_cast<pid_t>(first_pid), SIGUSR1), 0);
    EXPECT_EQ(first.wait_for_exit(kLimit), 0);
    EXPECT_NE(test::read_file(log).find("APP QUIT, restart requested by signal (test build)"), std::string::npos);

    ASSERT_TRUE(test::wait_until([&] { return times_ready() == 2; }, kLimit)) << test::read_file(log);
    const auto heartbeat = parse_heartbeat(test::read_file(home.data_dir() + "/instance_heartbeat.json"));
    ASSERT_TRUE(heartbeat);
    EXPECT_NE(heartbeat->pid, first_pid);
    // Comparing the whole list catches a lingering first instance as well as a surplus new one.
    EXPECT_EQ(test::instances_with_home(home.path()), std::vector<std::uint32_t>{heartbeat->pid})
        << test::read_file(log);
}

}  // namespace
}  // namespace quendal
