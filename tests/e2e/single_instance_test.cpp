/*
 * Starts several copies of the program on one home and checks which of them survives. The tests
 * set up what the next launch finds by killing or freezing the earlier process and by rewriting
 * the heartbeat file. The outcome is read from outside, through exit codes, the shared log and the
 * process id in the heartbeat. Since the copies write to one log, a start is recognised by how
 * often the ready line occurs, not by its presence.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <QDateTime>

#include "app/instance_heartbeat.h"
#include "context/identity.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

constexpr auto kLimit = std::chrono::seconds(60);
// Appears once for each start that reaches set-up, as these homes hold no saved session. A launch
// that ends as a duplicate does not add one.
constexpr char kReady[] = "APP: no session, showing login";

class SingleInstanceTest : public ::testing::Test {
protected:
    std::string log() const { return test::read_file(home_.data_dir() + "/quendal.log"); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
    std::size_t times_logged(const std::string& text) const
    {
        std::size_t count = 0;
        // One copy is searched throughout, since the file can grow between two reads.
        const std::string content = log();
        for (auto at = content.find(text); at != std::string::npos; at = content.find(text, at + 1))
            ++count;
        return count;
    }
    std::string heartbeat_path() const { return home_.data_dir() + "/instance_heartbeat.json"; }
    std::uint32_t heartbeat_pid() const
    {
        const auto heartbeat = parse_heartbeat(test::read_file(heartbeat_path()));
        // 0 stands for a missing or unreadable heartbeat; no started program has that id, so a
        // poll comparing ids goes on.
        return heartbeat ? heartbeat->pid : 0;
    }
    // The age is in seconds before now: 3600 gives a heartbeat an hour old, 0 one written this
    // second.
    void write_heartbeat_file(std::int64_t age, qint64 pid)
    {
        const auto now = QDateTime::currentSecsSinceEpoch();
        test::write_file(heartbeat_path(), R"({"heartbeat":)" + std::to_string(now - age) + R"(,"pid":)" +
                                               std::to_string(pid) + R"(,"version":"0.11.5"})");
    }
    // Starts a program and waits until its set-up step has run.
    void start_ready(test::Program& program, std::size_t nth_start)
    {
        // The count runs over the whole log, so a test's second program passes 2; with 1 the first
        // program's line would end the wait at once.
        program.start();
        ASSERT_TRUE(test::wait_until([&] { return times_logged(kReady) >= nth_start; }, kLimit))
            << log() << program.output();
    }

    test::TempHome home_;
};

TEST_F(SingleInstanceTest, ASecondLaunchEndsWhileTheFirstRuns)
{
    test::Program first(home_.path());
    start_ready(first, 1);

    test::Program second(home_.path());
    second.start();
    // A timeout gives no exit code, which also differs from 0.
    EXPECT_EQ(second.wait_for_exit(kLimit), 0) << log();

    EXPECT_TRUE(first.running());
    // The heartbeat's age varies from run to run, so the text before and after it is checked
    // separately.
    EXPECT_TRUE(logged("INSTANCE CHECK: existing alive instance PID=" + std::to_string(first.pid()) +
                       " version=" + std::string(kVersion) + " hb_age="))
        << log();
    EXPECT_TRUE(logged("s, exiting as duplicate")) << log();
    // The duplicate must leave the heartbeat as it was and end before set-up.
    EXPECT_EQ(heartbeat_pid(), first.pid());
    EXPECT_EQ(times_logged(kReady), 1u);
}

TEST_F(SingleInstanceTest, ALaunchTakesOverOnceTheRunningInstanceIsGone)
{
    test::Program first(home_.path());
    start_ready(first, 1);
    const qint64 first_pid = first.pid();
    first.kill();

    // Its heartbeat is still fresh, but its process has ended.
    test::Program second(home_.path());
    // Waits for the second ready line, as the killed program's line is still in the log.
    start_ready(second, 2);
    const qint64 second_pid = second.pid();
    EXPECT_TRUE(logged("INSTANCE CHECK: heartbeat from PID=" + std::to_string(first_pid) + " fresh (")) << log();
    EXPECT_TRUE(logged("s) but process is dead, claiming")) << log();
    EXPECT_EQ(heartbeat_pid(), second_pid);
    // Killed before the file is rewritten, or its heartbeat thread could replace the old time with
    // a fresh one.
    second.kill();

    // A heartbeat that went stale is claimed without asking after its process.
    write_heartbeat_file(3600, second_pid);
    test::Program third(home_.path());
    start_ready(third, 3);
    EXPECT_TRUE(logged("INSTANCE CHECK: stale heartbeat from PID=" + std::to_string(second_pid) + " (")) << log();
    EXPECT_TRUE(logged("INSTANCE CHECK: claimed heartbeat as PID=" + std::to_string(third.pid()))) << log();
    EXPECT_TRUE(third.running());
}

TEST_F(SingleInstanceTest, ALaunchPastTheHeartbeatHandsOverToTheRunningInstance)
{
    test::Program first(home_.path());
    start_ready(first, 1);
    // A heartbeat that does not name the running instance lets the next launch past the check.
    write_heartbeat_file(0, 0);

    // This launch has to read the file before the first program's next beat puts its own id back;
    // otherwise it would end as a duplicate and log no hand-over.
    test::Program second(home_.path());
    second.start();
    EXPECT_EQ(second.wait_for_exit(kLimit), 0) << log();
    EXPECT_TRUE(logged("INSTANCE CHECK: handed over to the running instance, exiting")) << log();
    EXPECT_TRUE(first.running());
    EXPECT_EQ(times_logged(kReady), 1u);

    // The running instance's heartbeat thread names it again within its next beat.
    EXPECT_TRUE(test::wait_until([&] { return heartbeat_pid() == first.pid(); }, kLimit)) << heartbeat_pid();
}

TEST_F(SingleInstanceTest, AHungInstanceWithAStaleHeartbeatIsStoppedAtSetUp)
{
    // Both programs in one login session: the test's own.
    test::Program first(home_.path());
    first.share_test_session();
    start_ready(first, 1);
    const qint64 first_pid = first.pid();
    // SIGSTOP freezes every thread but leaves the process alive: it can neither answer the
    // hand-over nor renew its heartbeat. It comes before the write so that the 100-second age
    // stays in the file.
    ASSERT_EQ(::kill(static_cast<pid_t>(first_pid), SIGSTOP), 0);
    write_heartbeat_file(100, first_pid);

    test::Program second(home_.path());
    second.share_test_session();
    start_ready(second, 2);

    EXPECT_TRUE(logged("INSTANCE CHECK: running instance did not answer the hand-over, continuing")) << log();
    EXPECT_TRUE(logged("INSTANCE KILL: killed PID " + std::to_string(first_pid))) << log();
    EXPECT_TRUE(logged("INSTANCE KILL: completed (killed_count=1 total_seen=2)")) << log();
    // Any exit code will do; what counts is that the frozen process has ended.
    EXPECT_TRUE(first.wait_for_exit(kLimit).has_value());
    EXPECT_TRUE(second.running());
}

}  // namespace
}  // namespace quendal
