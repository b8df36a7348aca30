/*
 * Checks how the program finds, recognises and ends other running copies of itself on Linux, and
 * where it keeps its private temporary folder. The selection rules run on made-up identities, so
 * users and login sessions can be varied freely; the other process tests start real children, with
 * a copy of sleep playing our program. Children still running at the end of a test are killed and
 * collected there. The folder tests change environment variables of the whole test process, so
 * they put the former values back when done.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include <QProcess>
#include <QTemporaryDir>

#include "platform/linux/linux_system.h"
#include "platform/linux/process_table.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

struct SelectionCase {
    std::string name;
    ProcessIdentity self;
    ProcessIdentity other;
    bool selected;
};

// Base identity for the table: the same program and user throughout, with the pid and the two
// kinds of session left to choose.
ProcessIdentity ours(std::uint32_t pid, std::optional<std::uint32_t> login_session, pid_t posix_session)
{
    return {.pid = pid,
            .exe = "/opt/quendal/quendal",
            .uid = 1000,
            .login_session = login_session,
            .posix_session = posix_session};
}

// Takes the identity by value, so a case changes one property of a copy and the rest stays equal
// to ours.
ProcessIdentity with_exe(ProcessIdentity p, std::string exe)
{
    p.exe = std::move(exe);
    return p;
}

ProcessIdentity with_uid(ProcessIdentity p, std::uint32_t uid)
{
    p.uid = uid;
    return p;
}

class SameSessionSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SameSessionSelectionTest, KeepsOnlyOurExecutableOfOurUserInOurSession)
{
    const auto& c = GetParam();
    const std::vector<ProcessIdentity> all{c.self, c.other};
    // We are part of the result ourselves, in first place. ElementsAreArray also checks the order
    // and that nothing else is in the list.
    std::vector<std::uint32_t> expected{c.self.pid};
    if (c.selected)
        expected.push_back(c.other.pid);
    EXPECT_THAT(select_same_session(c.self, all), ElementsAreArray(expected));
}

// A kernel login session decides when we have one: 7 and 7 match although the POSIX sessions are
// 100 and 200, while 7 and 8 do not although both are in 100. With none on either side the POSIX
// session decides. If just the other process has one, it is refused even with an equal POSIX
// session. The executable is compared by its full path, so /home/u/quendal is not
// /opt/quendal/quendal.
INSTANTIATE_TEST_SUITE_P(
    Processes, SameSessionSelectionTest,
    ::testing::Values(
        SelectionCase{"SameLoginSession", ours(1, 7, 100), ours(2, 7, 200), true},
        SelectionCase{"OtherLoginSession", ours(1, 7, 100), ours(2, 8, 100), false},
        SelectionCase{"OtherExecutable", ours(1, 7, 100), with_exe(ours(2, 7, 100), "/usr/bin/quendal-helper"), false},
        SelectionCase{"SameNameElsewhere", ours(1, 7, 100), with_exe(ours(2, 7, 100), "/home/u/quendal"), false},
        SelectionCase{"OtherUser", ours(1, 7, 100), with_uid(ours(2, 7, 100), 1001), false},
        SelectionCase{"OtherLoggedInWhileWeAreNot", ours(1, std::nullopt, 100), ours(2, 7, 100), false},
        SelectionCase{"NoLoginSessionSamePosixSession", ours(1, std::nullopt, 100), ours(2, std::nullopt, 100), true},
        SelectionCase{"NoLoginSessionOtherPosixSession", ours(1, std::nullopt, 100), ours(2, std::nullopt, 101),
                      false}),
    [](const auto& info) { return info.param.name; });

// Real processes: a copy of `sleep` stands for our executable. One copy runs in this session, one in
// a session of its own (setsid), and the original `sleep` in this session runs another executable.
TEST(SameSessionProcessesTest, FindsOnlyOurExecutableInOurSession)
{
    // The test's own identity supplies the real user and sessions; exe is then swapped for the
    // copy, so that children started from it count as ours.
    auto self = read_process_identity(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(self);
    QTemporaryDir dir;
    const std::string copy = dir.path().toStdString() + "/quendal";
    // The copy has the same content as the original, so it is the path that has to tell the two
    // apart.
    fs::copy_file("/usr/bin/sleep", copy);
    self->exe = copy;

    QProcess same_session, other_session, other_executable;
    same_session.start(QString::fromStdString(copy), {"60"});
    other_session.start("/usr/bin/setsid", {QString::fromStdString(copy), "60"});
    other_executable.start("/usr/bin/sleep", {"60"});
    for (auto* p : {&same_session, &other_session, &other_executable})
        ASSERT_TRUE(p->waitForStarted());
    const auto pid_of = [](const QProcess& p) { return static_cast<std::uint32_t>(p.processId()); };
    // setsid runs the program in its own process once it is the session leader.
    ASSERT_TRUE(test::wait_until([&] {
        // Before that the pid still runs setsid itself, and its executable alone would rule it
        // out, so the session check below would prove nothing.
        const auto id = read_process_identity(pid_of(other_session));
        return id && id->exe == copy;
    }));

    const auto found = same_session_processes(*self);

    EXPECT_THAT(found, Contains(pid_of(same_session)));
    EXPECT_THAT(found, Not(Contains(pid_of(other_executable))));
    // With a kernel login session every process here shares it, and setsid cannot leave it; the
    // selection table covers that rule.
    if (!self->login_session) {
        EXPECT_THAT(found, Not(Contains(pid_of(other_session))));
    }

    ASSERT_TRUE(terminate_process(pid_of(same_session), std::chrono::seconds(5)));
    EXPECT_TRUE(same_session.waitForFinished(10000));
    // sleep does not handle the request, so the signal itself ends it, which QProcess reports as
    // CrashExit.
    EXPECT_EQ(same_session.exitStatus(), QProcess::CrashExit);
    // Ending one process must not reach the others: one of these shares its executable, the other
    // its session.
    EXPECT_EQ(other_session.state(), QProcess::Running);
    EXPECT_EQ(other_executable.state(), QProcess::Running);
    other_session.kill();
    other_executable.kill();
    other_session.waitForFinished();
    other_executable.waitForFinished();
}

TEST(TerminateProcessTest, ForcesAProcessThatIgnoresTheRequest)
{
    QProcess stubborn;
    // "ready" is printed after the trap is set, so reading it makes sure that SIGTERM is already
    // ignored when the request comes. The loop does not end by itself, so a finished shell means
    // it was killed.
    stubborn.start("/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"});
    ASSERT_TRUE(stubborn.waitForReadyRead(10000));

    // The 300 ms are the time given to end on request; after that the process is forced, and the
    // call still reports success.
    EXPECT_TRUE(terminate_process(static_cast<std::uint32_t>(stubborn.processId()), std::chrono::milliseconds(300)));
    ASSERT_TRUE(stubborn.waitForFinished(10000));
    EXPECT_EQ(stubborn.exitStatus(), QProcess::CrashExit);
}

// Whether a pid runs our program is judged on the process itself: its owner and its executable.
TEST(SameProgramTest, TellsOurExecutableFromAnotherProgram)
{
    auto self = read_process_identity(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(self);
    QTemporaryDir dir;
    const std::string copy = dir.path().toStdString() + "/quendal";
    fs::copy_file("/usr/bin/sleep", copy);
    self->exe = copy;
    QProcess ours, other;
    ours.start(QString::fromStdString(copy), {"60"});
    other.start("/usr/bin/sleep", {"60"});
    // QProcess reports a start once the program has been executed, so the executable can be read
    // at once, without the polling that setsid needs above.
    ASSERT_TRUE(ours.waitForStarted());
    ASSERT_TRUE(other.waitForStarted());

    EXPECT_EQ(is_same_program(*self, static_cast<std::uint32_t>(ours.processId())), true);
    EXPECT_EQ(is_same_program(*self, static_cast<std::uint32_t>(other.processId())), false);
    EXPECT_EQ(is_same_program(*self, 0), false);
    auto other_user = *self;
    // Shifting the uid on our side plays a process of another user, which the test could not start
    // without special rights.
    other_user.uid = self->uid + 1;
    EXPECT_EQ(is_same_program(other_user, static_cast<std::uint32_t>(ours.processId())), false);
    ours.kill();
    other.kill();
    ours.waitForFinished();
    other.waitForFinished();
}

// A process that is no longer the one the caller meant is held but never signalled.
TEST(TerminateProcessTest, LeavesAProcessTheLastCheckRefuses)
{
    QProcess bystander;
    bystander.start("/usr/bin/sleep", {"60"});
    ASSERT_TRUE(bystander.waitForStarted());
    const auto pid = static_cast<std::uint32_t>(bystander.processId());
    std::vector<std::uint32_t> checked;

    // The callback gets the pid being held and has the last word: on false the process is left
    // running and the call returns false.
    const auto stopped = terminate_process(pid, std::chrono::milliseconds(300), [&](std::uint32_t held) {
        checked.push_back(held);
        return false;
    });

    EXPECT_FALSE(stopped);
    // The check is asked exactly once, and about the pid that was passed in.
    EXPECT_THAT(checked, ElementsAre(pid));
    EXPECT_EQ(bystander.state(), QProcess::Running);
    bystander.kill();
    bystander.waitForFinished();
}

// Ids that name no single process must never reach a signal: as a pid_t they would address a whole
// process group or every process.
TEST(TerminateProcessTest, RefusesValuesThatAreNoProcessId)
{
    // As a pid_t, 0xFFFFFFFF is -1, which kill takes as every process it may signal, and 0 means
    // the caller's own group. 0x80000000 is the first value above INT_MAX and turns negative as
    // well.
    for (const std::uint32_t pid : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(terminate_process(pid, std::chrono::milliseconds(10))) << pid;
        EXPECT_EQ(pid_alive(pid), false) << pid;
    }
}

TEST(PidAliveTest, TellsRunningEndedAndZombieProcesses)
{
    EXPECT_EQ(pid_alive(static_cast<std::uint32_t>(::getpid())), true);

    // The child leaves through _exit, which skips the exit handlers and buffered output it
    // inherited from the test. The parent does not collect it yet, so it stays a zombie.
    const pid_t zombie = ::fork();
    if (zombie == 0)
        ::_exit(0);
    ASSERT_GT(zombie, 0);
    // Wait until the kernel shows it as a zombie: ended, not yet collected.
    const std::string stat_path = "/proc/" + std::to_string(zombie) + "/stat";
    ASSERT_TRUE(test::wait_until([&] {
        const std::string stat = test::read_file(stat_path);
        // The program name stands in parentheses and may contain one itself, so the last one
        // counts; the state letter comes two characters later, as in "12 (a) b) Z". The length
        // check covers a read that came back empty or short.
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
    }));
    // A zombie has no executable left to read, so no identity can be built for it.
    EXPECT_FALSE(read_process_identity(static_cast<std::uint32_t>(zombie)));
    // The pid still exists, so sending signal 0 would succeed; it has to count as ended all the
    // same.
    EXPECT_EQ(pid_alive(static_cast<std::uint32_t>(zombie)), false);
    ::waitpid(zombie, nullptr, 0);
    EXPECT_EQ(pid_alive(static_cast<std::uint32_t>(zombie)), false);
}

TEST(PrivateTempDirTest, UsesThePrivateRuntimeFolderOnly)
{
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the setenv below may invalidate the pointer from getenv.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    QTemporaryDir runtime;
    ::chmod(runtime.path().toUtf8().constData(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);

    LinuxSystem system;
    const std::string dir = system.private_temp_dir();
    EXPECT_EQ(dir, runtime.path().toStdString() + "/quendal");
    struct stat info {};
    // lstat looks at the entry itself, so a link would not pass for the folder.
    ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A runtime folder others may enter is not used.
    ::chmod(runtime.path().toUtf8().constData(), 0755);
    // rfind with position 0 matches just at the start, so this says the path is not below the
    // runtime folder. The same LinuxSystem is asked again, so the folder's mode has to be looked
    // at anew and not remembered.
    EXPECT_NE(system.private_temp_dir().rfind(runtime.path().toStdString(), 0), 0u);

    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

// Without the desktop's runtime folder the private folder is in the user's own data folder: a
// name in the shared temporary folder could be taken by another user first.
TEST(PrivateTempDirTest, WithoutARuntimeFolderUsesTheUsersOwnDataFolder)
{
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // A variable that was not set is removed again, since set but empty is not the same as unset.
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    const auto runtime_before = saved("XDG_RUNTIME_DIR");
    const auto data_before = saved("XDG_DATA_HOME");
    QTemporaryDir data_home;
    ::setenv("XDG_DATA_HOME", data_home.path().toUtf8().constData(), 1);
    const std::string expected = data_home.path().toStdString() + "/com.halverin.quendal/runtime";

    LinuxSystem system;
    // Both rounds expect the same folder, so the second also shows that a folder made earlier is
    // accepted again.
    for (const bool runtime_set : {false, true}) {
        SCOPED_TRACE(runtime_set ? "runtime folder open to others" : "no runtime folder");
        QTemporaryDir open_runtime;
        ::chmod(open_runtime.path().toUtf8().constData(), 0755);
        if (runtime_set)
            ::setenv("XDG_RUNTIME_DIR", open_runtime.path().toUtf8().constData(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(system.private_temp_dir(), expected);
        struct stat info {};
        ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::lstat((data_home.path().toStdString() + "/com.halverin.quendal").c_str(), &info), 0);
        // The parent must just give no rights to group and others, while the runtime folder has to
        // be exactly 0700.
        EXPECT_EQ(info.st_mode & 077, 0u);
    }

    // A link planted in its place is not followed.
    ::unsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir elsewhere;
    // remove takes a directory only while it is empty, as this one is; that makes room for a link
    // of the same name.
    std::filesystem::remove(expected);
    std::filesystem::create_directory_symlink(elsewhere.path().toStdString(), expected);
    // The empty string is the refusal: no other folder is offered instead.
    EXPECT_EQ(system.private_temp_dir(), "");

    restore("XDG_RUNTIME_DIR", runtime_before);
    restore("XDG_DATA_HOME", data_before);
}

}  // namespace
}  // namespace quendal::platform
