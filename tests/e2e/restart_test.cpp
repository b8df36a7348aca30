#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "app/instance_heartbeat.h"
#include "platform/linux/process_table.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
constexpr auto kLimit = std::chrono::seconds(60);

// The running processes of the built program whose HOME is `home`: those of this test alone.
std::vector<std::uint32_t> instances_with_home(const std::string& home)
{
    const std::string binary = fs::canonical(QUENDAL_BINARY).string();
    const std::string marker = "HOME=" + home;
    std::vector<std::uint32_t> found;
    for (const auto pid : platform::list_process_ids()) {
        const auto identity = platform::read_process_identity(pid);
        if (!identity || identity->exe != binary)
            continue;
        const std::string environment = test::read_file("/proc/" + std::to_string(pid) + "/environ");
        for (std::size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
            if (environment.compare(at, marker.size() + 1, marker + '\0') == 0 ||
                (environment.compare(at, marker.size(), marker) == 0 && at + marker.size() == environment.size())) {
                found.push_back(pid);
                break;
            }
            if (environment.find('\0', at) == std::string::npos)
                break;
        }
    }
    return found;
}

// Ends whatever instances of this test's home are left, however the test ends.
struct InstanceSweeper {
    std::string home;
    ~InstanceSweeper()
    {
        for (const auto pid : instances_with_home(home))
            (void)platform::terminate_process(pid, std::chrono::seconds(5));
    }
};

TEST(RestartTest, QuitAndRestartLeavesExactlyOneNewInstance)
{
    test::TempHome home;
    InstanceSweeper sweeper{home.path()};
    const std::string log = home.data_dir() + "/quendal.log";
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
    EXPECT_EQ(instances_with_home(home.path()), std::vector<std::uint32_t>{heartbeat->pid}) << test::read_file(log);
}

}  // namespace
}  // namespace quendal
