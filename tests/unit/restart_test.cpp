/*
 * Tests the restart in two halves. The helper tests run the real shell command that restart_helper
 * builds, against live processes, and judge it by marker files and exit codes. The quit tests call
 * quit_and_restart, which ends the process, so they run it in a forked child and read the log file
 * it leaves behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <QProcess>
#include <QTemporaryDir>

#include "core/app_state.h"
#include "core/restart.h"
#include "tests/support/program.h"
#include "tests/support/recording_shell.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;

// A folder name that a shell would take apart if the path ever reached the script's text.
constexpr char kAwkwardFolder[] = "with blank $(touch injected) ; 'quote\" `touch injected2`";

// Starts the helper without a shell of its own in between: the arguments travel as a list and need
// no quoting. The parent owns the returned process, so callers must not delete it.
QProcess* start_helper(QObject* parent, std::uint32_t pid, const std::string& executable)
{
    const RestartHelper helper = restart_helper(pid, executable);
    auto* process = new QProcess(parent);
    QStringList args;
    for (const auto& a : helper.args)
        args << QString::fromStdString(a);
    process->start(QString::fromStdString(helper.program), args);
    return process;
}

TEST(RestartHelperTest, CarriesThePidAndPathAsArgumentsNotInTheScript)
{
    const std::string path = std::string("/opt/") + kAwkwardFolder + "/quendal";
    const RestartHelper helper = restart_helper(31337, path);

    EXPECT_EQ(helper.program, "/bin/sh");
    // In "sh -c script name a b" the word after the script becomes $0, so the pid at index 3 is $1
    // in the script and the path at index 4 is $2.
    ASSERT_EQ(helper.args.size(), 5u);
    EXPECT_EQ(helper.args[0], "-c");
    EXPECT_EQ(helper.args[3], "31337");
    EXPECT_EQ(helper.args[4], path);
    // A different pid and path give the same script, so neither is pasted into its text.
    EXPECT_EQ(helper.args[1], restart_helper(1, "/other").args[1]);
    EXPECT_EQ(helper.args[1].find("31337"), std::string::npos);
}

class RestartHelperRunTest : public ::testing::Test {
protected:
    RestartHelperRunTest()
    {
        folder_ = dir_.path().toStdString() + "/" + kAwkwardFolder;
        fs::create_directories(folder_);
    }

    // An executable that leaves a mark when it starts.
    std::string marking_program()
    {
        const std::string path = folder_ + "/quendal";
        // The mark goes beside the program, found through $0, so it doesn't depend on the
        // directory the helper runs in.
        test::write_file(path, "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // A copy of sleep at the awkward path: a process whose executable is "ours".
    std::string sleeping_program()
    {
        const std::string path = folder_ + "/quendal";
        fs::copy_file("/usr/bin/sleep", path);
        return path;
    }

    bool started() const { return fs::exists(folder_ + "/started"); }
    bool injected() const
    {
        // The relative names cover the test's own working directory, which the helper inherits and
        // where an injected touch would leave its file.
        return fs::exists(dir_.path().toStdString() + "/injected") || fs::exists("injected") || fs::exists("injected2");
    }

    QTemporaryDir dir_;
    std::string folder_;
    // Declared last and so destroyed first: helpers still running are ended before the temporary
    // folder is removed.
    QObject owner_;
};

TEST_F(RestartHelperRunTest, StartsTheProgramAgainAndLeavesOtherProcessesAlone)
{
    const std::string program = marking_program();
    QProcess unrelated;
    unrelated.start("/usr/bin/sleep", {"60"});
    ASSERT_TRUE(unrelated.waitForStarted());

    // The pid belongs to a live process with another executable, as when a pid has been reused.
    // The helper must start the program without stopping that process.
    QProcess* helper = start_helper(&owner_, static_cast<std::uint32_t>(unrelated.processId()), program);

    ASSERT_TRUE(test::wait_until([&] { return started(); }));
    // The helper has to be finished before the next check, or it could still stop the unrelated
    // process afterwards.
    ASSERT_TRUE(test::wait_until([&] { return helper->state() == QProcess::NotRunning; }));
    EXPECT_EQ(unrelated.state(), QProcess::Running);
    EXPECT_FALSE(injected());
    unrelated.kill();
    unrelated.waitForFinished();
}

class RestartHelperStopTest : public RestartHelperRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RestartHelperStopTest, StopsTheOldProcessWhenItDoesNotEnd)
{
    const std::string program = sleeping_program();
    QProcess old_instance;
    // Sleeps for 120 seconds, longer than the helper should wait, so that it has to be stopped.
    old_instance.start(QString::fromStdString(program), {"120"});
    ASSERT_TRUE(old_instance.waitForStarted());
    if (GetParam()) {
        // An update replaced the file under the running process.
        fs::remove(program);
        // The file is removed first because copy_file refuses an existing target. The running
        // process keeps the old file, and Linux then shows its executable path with " (deleted)"
        // appended.
        fs::copy_file("/usr/bin/sleep", program);
    }

    QProcess* helper = start_helper(&owner_, static_cast<std::uint32_t>(old_instance.processId()), program);

    ASSERT_TRUE(test::wait_until([&] { return old_instance.state() == QProcess::NotRunning; }));
    // QProcess reports CrashExit for a process ended by a signal; sleep running out by itself
    // would be NormalExit.
    EXPECT_EQ(old_instance.exitStatus(), QProcess::CrashExit);
    // The helper became the new start of the program: sleep without an operand ends with 1.
    ASSERT_TRUE(test::wait_until([&] { return helper->state() == QProcess::NotRunning; }));
    EXPECT_EQ(helper->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper->exitCode(), 1);
}

INSTANTIATE_TEST_SUITE_P(File, RestartHelperStopTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Replaced" : "Unchanged"; });

TEST_F(RestartHelperRunTest, WaitsForTheOldProcessToEndBeforeStarting)
{
    const std::string program = sleeping_program();
    QProcess old_instance;
    // Half a second lets the old process end by itself. Its normal exit with 0 shows it was not
    // killed, and the helper's exit code 1 shows the new start still took place.
    old_instance.start(QString::fromStdString(program), {"0.5"});
    ASSERT_TRUE(old_instance.waitForStarted());

    QProcess* helper = start_helper(&owner_, static_cast<std::uint32_t>(old_instance.processId()), program);

    ASSERT_TRUE(test::wait_until([&] { return helper->state() == QProcess::NotRunning; }));
    EXPECT_EQ(old_instance.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old_instance.exitCode(), 0);
    EXPECT_EQ(helper->exitCode(), 1);
}

class QuitAndRestartTest : public ::testing::Test {
protected:
    // The child of a death test forks from this fixture and writes to this home's log.
    QuitAndRestartTest() { GTEST_FLAG_SET(death_test_style, "fast"); }

    // Dropping the final newline makes rfind stop at the one before the last line; with a single
    // line it finds nothing, and npos + 1 wraps to 0, which keeps the whole text. The part up to
    // "] " is then cut, so "[x] APP QUIT" gives "APP QUIT".
    std::string last_log_line() const
    {
        std::string content = test::read_file(data_dir_.path() + "/quendal.log");
        if (!content.empty())
            content.pop_back();
        const std::string line = content.substr(content.rfind('\n') + 1);
        return line.substr(line.find("] ") + 2);
    }

    test::TempDataDir data_dir_;
    test::ScriptedSystem system_;
    test::RecordingShell shell_;
    // Built from data_dir_ above, and app_ below points to the members before it, so the order of
    // declaration matters.
    AppState state_{data_dir_.path(), std::nullopt, 0, 0};
    AppHandle app_{.state = &state_, .shell = &shell_, .system = &system_};
};

TEST_F(QuitAndRestartTest, WithoutAnExecutablePathEndsWithTheQuitLineOnly)
{
    system_.executable = std::nullopt;
    // The exit happens in the child. Changes it makes to objects in memory are lost to the test,
    // so the log file is what remains to check.
    EXPECT_EXIT(quit_and_restart(app_, "Quit & Restart from tray"), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(last_log_line(), "APP QUIT, Quit & Restart from tray");
}

TEST_F(QuitAndRestartTest, AHelperThatCannotStartEndsWithoutAFurtherLine)
{
    // Makes the start of the helper fail with this text. The process must still end with 0, and
    // the quit line must stay the last one in the log.
    system_.start_fails = "No such file or directory";
    EXPECT_EXIT(quit_and_restart(app_, "RESTART_APP from diagnostics window"), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(last_log_line(), "APP QUIT, RESTART_APP from diagnostics window");
}

}  // namespace
}  // namespace quendal
