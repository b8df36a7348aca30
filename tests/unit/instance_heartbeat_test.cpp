/*
 * Checks the rule that decides whether a starting process is a duplicate: a JSON heartbeat file
 * names a pid, a time and a version, and the check either answers Duplicate or claims the file for
 * the caller. A table of cases runs it against a scripted system and a fixed clock, comparing the
 * verdict, the log lines, the liveness questions asked and the file left behind. A further test
 * repeats the rule with real child processes, and the last one drives the loop that refreshes the
 * stamp. Each test has a data directory of its own, which holds both the heartbeat file and the
 * log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include <QCoreApplication>
#include <QProcess>

#include "app/instance_heartbeat.h"
#include "app/single_instance.h"
#include "context/identity.h"
#include "core/data_dir.h"
#include "platform/linux/linux_system.h"
#include "tests/support/manual_clock.h"
#include "tests/support/program.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

using test::log_messages;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// In seconds, as the heartbeat file stores it. ManualClock takes milliseconds, hence the kNow *
// 1000 in the tests.
constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::uint32_t kOwnPid = 4242;
constexpr std::uint32_t kOtherPid = 1234;

std::string heartbeat_file(const test::TempDataDir& data_dir)
{
    return data_file(data_dir.path(), "instance_heartbeat.json");
}

// Repeats kOwnPid as text, so the two must change together.
const std::string kClaimLine = "INSTANCE CHECK: claimed heartbeat as PID=4242";
// The file as this build writes it: its own version.
std::string heartbeat_of_this_build(std::uint64_t when)
{
    // The file is compared as raw text, so the member order and the absence of spaces are part of
    // the expectation.
    return R"({"heartbeat":)" + std::to_string(when) + R"(,"pid":4242,"version":")" + std::string(kVersion) + R"("})";
}
// The literal equals kNow: a claim stamps the current time, not the time of the record it
// replaces.
const std::string kClaimedFile = heartbeat_of_this_build(1700000000);

struct HeartbeatCase {
    std::string name;
    std::optional<std::string> file;  // nothing: no file
    std::optional<bool> other_alive;  // the answer for kOtherPid; nothing: cannot be looked up
    HeartbeatVerdict verdict;
    std::vector<std::string> lines;
    // False means that the check must decide from the file alone, without asking the system about
    // the process.
    bool asks_whether_alive;
    // Whether kOtherPid runs this program for this user; nothing: cannot be found out.
    std::optional<bool> other_ours = true;
};

// The version is pasted in unescaped, so a caller that wants a special character must pass its
// JSON escape, as the VersionStaysOnItsLine row does for a newline.
std::string heartbeat_at(std::uint64_t when, std::uint64_t pid = kOtherPid, std::string version = "0.11.4")
{
    return R"({"heartbeat":)" + std::to_string(when) + R"(,"pid":)" + std::to_string(pid) + R"(,"version":")" +
           version + R"("})";
}

// Together the rows fix the order of the rule. A record without a usable pid, or with the caller's
// own, is claimed without a reason in the log; then an age of 30 seconds or more is stale; only
// then is the process asked about. A dead one loses the file, and a live or unknown one keeps it
// only if it is known to run this program.
std::vector<HeartbeatCase> heartbeat_cases()
{
    // The greatest age that still counts as fresh: 1700000000 - 1699999971 = 29. One second more
    // and the record is stale, even though its process is alive.
    const std::string duplicate_29 =
        "INSTANCE CHECK: existing alive instance PID=1234 version=0.11.4 hb_age=29s, exiting as duplicate";
    // A stamp ahead of the clock gives age 0, not a negative or wrapped number, so kNow + 500 is
    // logged as 0s. A version that is missing is logged as empty text, and a newline inside one
    // comes out as a backslash and an n, so file content cannot start a log line of its own.
    return {
        {"Age29LiveIsADuplicate", heartbeat_at(kNow - 29), true, HeartbeatVerdict::Duplicate, {duplicate_29}, true},
        {"Age29UnknownIsADuplicate",
         heartbeat_at(kNow - 29),
         std::nullopt,
         HeartbeatVerdict::Duplicate,
         {duplicate_29},
         true},
        {"Age30IsStale",
         heartbeat_at(kNow - 30),
         true,
         HeartbeatVerdict::Claimed,
         {"INSTANCE CHECK: stale heartbeat from PID=1234 (30s old), claiming", kClaimLine},
         false},
        {"FutureTimeIsFresh",
         heartbeat_at(kNow + 500),
         true,
         HeartbeatVerdict::Duplicate,
         {"INSTANCE CHECK: existing alive instance PID=1234 version=0.11.4 hb_age=0s, exiting as duplicate"},
         true},
        // A clock stepped back and a pid recycled by another program: the holder is no instance.
        {"FutureTimeHeldByAnotherProgramIsClaimed",
         heartbeat_at(kNow + 500),
         true,
         HeartbeatVerdict::Claimed,
         {"INSTANCE CHECK: heartbeat from PID=1234 fresh (0s) but the process runs another program, claiming",
          kClaimLine},
         true,
         false},
        {"FreshHeldByAnotherProgramIsClaimed",
         heartbeat_at(kNow - 5),
         true,
         HeartbeatVerdict::Claimed,
         {"INSTANCE CHECK: heartbeat from PID=1234 fresh (5s) but the process runs another program, claiming",
          kClaimLine},
         true,
         false},
        // Another user's process, or one in another namespace: its program cannot be read, so it is
        // not ours, however long its stamp stays in the future.
        {"FreshHeldByAnUnreadableProcessIsClaimed",
         heartbeat_at(kNow - 5),
         true,
         HeartbeatVerdict::Claimed,
         {"INSTANCE CHECK: heartbeat from PID=1234 fresh (5s) but the process cannot be read, claiming", kClaimLine},
         true,
         std::nullopt},
        {"FutureTimeHeldByAnUnreadableProcessIsClaimed",
         heartbeat_at(kNow + 500),
         true,
         HeartbeatVerdict::Claimed,
         {"INSTANCE CHECK: heartbeat from PID=1234 fresh (0s) but the process cannot be read, claiming", kClaimLine},
         true,
         std::nullopt},
        {"UnknownLivenessAndUnreadableIsClaimed",
         heartbeat_at(kNow - 5),
         std::nullopt,
         HeartbeatVerdict::Claimed,
         {"INSTANCE CHECK: heartbeat from PID=1234 fresh (5s) but the process cannot be read, claiming", kClaimLine},
         true,
         std::nullopt},
        {"DeadProcessIsClaimed",
         heartbeat_at(kNow - 5),
         false,
         HeartbeatVerdict::Claimed,
         {"INSTANCE CHECK: heartbeat from PID=1234 fresh (5s) but process is dead, claiming", kClaimLine},
         true},
        {"PidZeroIsClaimed", heartbeat_at(kNow, 0), true, HeartbeatVerdict::Claimed, {kClaimLine}, false},
        {"OwnPidIsClaimed", heartbeat_at(kNow, kOwnPid), true, HeartbeatVerdict::Claimed, {kClaimLine}, false},
        {"NoFileIsClaimed", std::nullopt, true, HeartbeatVerdict::Claimed, {kClaimLine}, false},
        {"NotJsonIsClaimed", "{heartbeat", true, HeartbeatVerdict::Claimed, {kClaimLine}, false},
        {"NotAnObjectIsClaimed", "[1700000000,1234]", true, HeartbeatVerdict::Claimed, {kClaimLine}, false},
        {"MissingPidIsClaimed",
         R"({"heartbeat":1700000000,"version":"0.11.4"})",
         true,
         HeartbeatVerdict::Claimed,
         {kClaimLine},
         false},
        {"NegativePidIsClaimed",
         R"({"heartbeat":1700000000,"pid":-1234})",
         true,
         HeartbeatVerdict::Claimed,
         {kClaimLine},
         false},
        {"FractionalPidIsClaimed",
         R"({"heartbeat":1700000000,"pid":1234.5})",
         true,
         HeartbeatVerdict::Claimed,
         {kClaimLine},
         false},
        {"TextPidIsClaimed",
         R"({"heartbeat":1700000000,"pid":"1234"})",
         true,
         HeartbeatVerdict::Claimed,
         {kClaimLine},
         false},
        // Only the low 32 bits of the pid count: 2^32 + 1234 names process 1234.
        {"WidePidKeepsItsLowBits",
         R"({"pid":4294968530,"heartbeat":1699999990})",
         true,
         HeartbeatVerdict::Duplicate,
         {"INSTANCE CHECK: existing alive instance PID=1234 version= hb_age=10s, exiting as duplicate"},
         true},
        // A heartbeat that cannot be read counts from 1970: stale.
        {"MissingTimeIsStale",
         R"({"pid":1234,"version":7})",
         true,
         HeartbeatVerdict::Claimed,
         {"INSTANCE CHECK: stale heartbeat from PID=1234 (1700000000s old), claiming", kClaimLine},
         false},
        {"VersionStaysOnItsLine",
         heartbeat_at(kNow, kOtherPid, "1.0\\nAPP START v9"),
         true,
         HeartbeatVerdict::Duplicate,
         {"INSTANCE CHECK: existing alive instance PID=1234 version=1.0\\nAPP START v9 hb_age=0s, exiting as "
          "duplicate"},
         true},
    };
}

class HeartbeatCheckTest : public ::testing::TestWithParam<HeartbeatCase> {};

TEST_P(HeartbeatCheckTest, DecidesAndLogsExactly)
{
    const HeartbeatCase& c = GetParam();
    test::TempDataDir data_dir;
    // A row without a file leaves the path absent, which is a different input from an empty file.
    if (c.file)
        test::write_file(heartbeat_file(data_dir), *c.file);
    test::ScriptedSystem system;
    system.pid = kOwnPid;
    // Scripted even for rows whose record never leads to a question; alive_queries() then shows
    // that this answer was not consulted.
    system.alive[kOtherPid] = c.other_alive;
    system.ours[kOtherPid] = c.other_ours;
    test::ManualClock clock(kNow * 1000);

    EXPECT_EQ(check_instance_heartbeat(heartbeat_file(data_dir), system, clock), c.verdict);

    // Number and order of the lines both count: the reason for a claim comes before the claim
    // line.
    EXPECT_THAT(log_messages(data_dir.path(), "INSTANCE"), ElementsAreArray(c.lines));
    // Exactly one question is allowed. For the wide pid this also shows that the number is cut to
    // 32 bits before the system is asked: 4294968530 is looked up as 1234.
    if (c.asks_whether_alive)
        EXPECT_THAT(system.alive_queries(), ElementsAre(kOtherPid));
    else
        EXPECT_THAT(system.alive_queries(), IsEmpty());
    // A claim replaces the whole record, while a duplicate must leave the holder's file byte for
    // byte as it was. Dereferencing c.file in the other branch relies on each Duplicate row
    // providing a file.
    if (c.verdict == HeartbeatVerdict::Claimed)
        EXPECT_EQ(test::read_file(heartbeat_file(data_dir)), kClaimedFile);
    else
        EXPECT_EQ(test::read_file(heartbeat_file(data_dir)), *c.file);
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, HeartbeatCheckTest, ::testing::ValuesIn(heartbeat_cases()),
                         [](const auto& info) { return info.param.name; });

// Stands for a running instance of this program in the real-process test: the test binary run
// again with only this test, which waits until its input is closed.
TEST(HeartbeatHolder, DISABLED_RunsUntilItsInputCloses)
{
    std::string line;
    // Returns at end of input, so the parent ends this process normally by closing the write
    // channel.
    std::getline(std::cin, line);
}

// The same rule against real processes: a running copy of this program holds the heartbeat; another
// program under a fresh heartbeat does not; once the holder has ended, its fresh heartbeat is claimed.
TEST(HeartbeatCheckRealProcessTest, ALiveInstanceHoldsTheHeartbeatAndOtherOrDeadProcessesDoNot)
{
    test::TempDataDir data_dir;
    platform::LinuxSystem system;
    // The clock stands still, so however long the processes take to start, a stamp of kNow - 3
    // stays 3 seconds old.
    test::ManualClock clock(kNow * 1000);
    QProcess instance;
    // Starting the same executable is what makes the child count as an instance. The DISABLED_
    // prefix keeps the holder out of ordinary runs, where it would wait on the input, so the child
    // needs the extra flag.
    instance.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=HeartbeatHolder.DISABLED_RunsUntilItsInputCloses"});
    // Alive and owned by the same user, so only its program sets it apart from a real instance.
    QProcess other;
    other.start("/usr/bin/sleep", {"60"});
    // Both must be running before their pids are read, because processId() gives 0 for a process
    // that is not.
    ASSERT_TRUE(instance.waitForStarted());
    ASSERT_TRUE(other.waitForStarted());
    // Kept in a variable because processId() falls back to 0 once the process has ended, and the
    // last check still needs the number.
    const auto pid = static_cast<std::uint64_t>(instance.processId());
    const auto other_pid = static_cast<std::uint64_t>(other.processId());

    test::write_file(heartbeat_file(data_dir), heartbeat_at(kNow - 3, pid));
    EXPECT_EQ(check_instance_heartbeat(heartbeat_file(data_dir), system, clock), HeartbeatVerdict::Duplicate);

    test::write_file(heartbeat_file(data_dir), heartbeat_at(kNow - 3, other_pid));
    EXPECT_EQ(check_instance_heartbeat(heartbeat_file(data_dir), system, clock), HeartbeatVerdict::Claimed);

    instance.closeWriteChannel();
    // Waiting for the end also reaps the child, so its pid does not linger as a zombie when it is
    // looked up next.
    ASSERT_TRUE(instance.waitForFinished(30000));
    // The claim just before put this process's own pid into the file, so the instance's record has
    // to be written again. It is the same record as in the first check; only the process behind it
    // is gone.
    test::write_file(heartbeat_file(data_dir), heartbeat_at(kNow - 3, pid));
    EXPECT_EQ(check_instance_heartbeat(heartbeat_file(data_dir), system, clock), HeartbeatVerdict::Claimed);
    other.kill();
    other.waitForFinished();
    const std::string claimed = "INSTANCE CHECK: claimed heartbeat as PID=" + std::to_string(system.own_pid());
    // Three checks give five lines: one for the duplicate and two for each claim.
    EXPECT_THAT(log_messages(data_dir.path(), "INSTANCE"),
                ElementsAre("INSTANCE CHECK: existing alive instance PID=" + std::to_string(pid) +
                                " version=0.11.4 hb_age=3s, exiting as duplicate",
                            "INSTANCE CHECK: heartbeat from PID=" + std::to_string(other_pid) +
                                " fresh (3s) but the process runs another program, claiming",
                            claimed,
                            "INSTANCE CHECK: heartbeat from PID=" + std::to_string(pid) +
                                " fresh (3s) but process is dead, claiming",
                            claimed));
}

TEST(HeartbeatLoopTest, RewritesTheFileAfterEachTenSecondWait)
{
    test::TempDataDir data_dir;
    test::ManualClock clock(kNow * 1000);
    std::vector<std::string> seen_before_each_wait;
    // The callback plays the wait and its result tells the loop whether to go on. The third call
    // returns false, without which the loop would not return to the test.
    heartbeat_loop(heartbeat_file(data_dir), kOwnPid, clock, [&](std::chrono::seconds interval) {
        EXPECT_EQ(interval, std::chrono::seconds(10));
        // The first read finds no file and gives empty text, which shows that the loop waits
        // before it writes for the first time.
        seen_before_each_wait.push_back(test::read_file(heartbeat_file(data_dir)));
        // Moving the clock inside the wait gives the next write its new time: 1700000010 after the
        // first wait and 1700000020 after the second.
        clock.advance(interval);
        return seen_before_each_wait.size() < 3;
    });

    EXPECT_THAT(seen_before_each_wait,
                ElementsAre("", heartbeat_of_this_build(1700000010), heartbeat_of_this_build(1700000020)));
}

}  // namespace
}  // namespace quendal
