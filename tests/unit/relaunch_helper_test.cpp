#include <gtest/gtest.h>

#include <filesystem>

#include <QProcess>
#include <QTemporaryDir>

#include "maintenance/relaunch_helper.h"
#include "tests/support/program.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The helper's file and arguments as the program arms it, then run for real (the scripted system
// only records the start).
class RelaunchHelperRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = fs::path(dir.path().toStdString());
        fs::create_directories(root / "private");
        system.temp_dir = (root / "private").string();
        // A folder name a shell would run pieces of, were the path ever read as a command.
        program_dir = root / "new version's \"home\" $(touch pwned) `touch pwned2`";
        fs::create_directories(program_dir);
        program = program_dir / "quendal";
        test::write_file(program.string(), "#!/bin/sh\necho \"started $#\" > \"$(dirname \"$0\")/started\"\n");
        fs::permissions(program, fs::perms::owner_all);
        waited.setWorkingDirectory(dir.path());
        waited.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        ASSERT_TRUE(waited.waitForStarted());
    }
    void TearDown() override
    {
        waited.kill();
        waited.waitForFinished();
    }

    // Arms the helper against the waited process and starts it as the program would.
    void arm(const RelaunchTiming& timing)
    {
        ASSERT_TRUE(
            arm_relaunch_helper(system, static_cast<std::uint32_t>(waited.processId()), program.string(), timing));
        const auto started = system.started();
        ASSERT_EQ(started.size(), 1u);
        const auto& [shell, args] = started[0];
        QStringList list;
        for (const auto& a : args)
            list << QString::fromStdString(a);
        ASSERT_TRUE(QProcess::startDetached(QString::fromStdString(shell), list, dir.path()));
    }
    fs::path helper_file() const { return root / "private" / kRelaunchHelperFile; }

    QTemporaryDir dir;
    fs::path root;
    fs::path program_dir;
    fs::path program;
    test::ScriptedSystem system;
    QProcess waited;
};

TEST_F(RelaunchHelperRunTest, StartsTheNewVersionOnceTheProgramEndsAndRemovesItself)
{
    arm(RelaunchTiming{.looks = 60, .every = 1s, .settle = 0s});
    EXPECT_TRUE(fs::exists(helper_file()));
    EXPECT_FALSE(fs::exists(program_dir / "started"));

    waited.kill();
    ASSERT_TRUE(waited.waitForFinished());
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(program_dir / "started"); }, 60s));
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(helper_file()); }, 30s));
    EXPECT_EQ(test::read_file((program_dir / "started").string()), "started 0\n");
    // The path was started as one literal argument: nothing in it ran.
    EXPECT_FALSE(fs::exists(root / "pwned"));
    EXPECT_FALSE(fs::exists(root / "pwned2"));
    EXPECT_FALSE(fs::exists(program_dir / "pwned"));
}

TEST_F(RelaunchHelperRunTest, GivesUpAfterItsLooksWhenTheProgramNeverEnds)
{
    arm(RelaunchTiming{.looks = 2, .every = 1s, .settle = 0s});
    ASSERT_TRUE(test::wait_until([&] { return !fs::exists(helper_file()); }, 60s));
    // The helper removes its file as its last step before it ends without starting anything.
    EXPECT_FALSE(fs::exists(program_dir / "started"));
    EXPECT_EQ(waited.state(), QProcess::Running);
}

TEST(RelaunchHelperTest, TheScriptTakesEverythingAsArguments)
{
    const auto args = relaunch_helper_args("/run/user/1/quendal/h.bat", 77, "/opt/a b/quendal", RelaunchTiming{});
    EXPECT_EQ(args, (std::vector<std::string>{"/run/user/1/quendal/h.bat", "77", "/opt/a b/quendal", "60", "3", "5"}));
    // Fixed text: no path, pid or image name in it.
    EXPECT_EQ(relaunch_helper_script().find("quendal"), std::string::npos);
    EXPECT_NE(relaunch_helper_script().find("/proc/$pid"), std::string::npos);
}

}  // namespace
}  // namespace quendal
