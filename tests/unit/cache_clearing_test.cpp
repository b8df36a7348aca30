/*
 * Follows the clearing of the web view's cache across a restart. The running program still uses
 * the folder, so it leaves a request in the data folder, starts a helper that restarts it, and
 * exits. The next start finds the request, removes the folder and forgets the request. If a step
 * fails, the program must keep running with no request left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/data_dir.h"
#include "core/local_log.h"
#include "core/restart.h"
#include "maintenance/cache_clearing.h"
#include "tests/support/app_fixture.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class CacheClearingTest : public ::testing::Test {
protected:
    // Both members exist by the time this body runs, so the handle can point at the scripted
    // system.
    CacheClearingTest() { f.app.system = &system; }

    std::string webview_dir() const { return webview_data_dir(f.data_dir.path()); }
    // Leaves a file deep in the web view's folder, whose presence tells whether the folder was
    // removed.
    void plant_marker()
    {
        fs::create_directories(webview_dir() + "/Default/Cache");
        test::write_file(webview_dir() + "/Default/Cache/marker", "old");
    }

    test::AppFixture f;
    test::ScriptedSystem system;
};

TEST_F(CacheClearingTest, TheNextStartRemovesTheWebviewFolderBeforeAnyWebview)
{
    plant_marker();
    ASSERT_TRUE(clear_cache_and_restart(f.app).has_value());
    // Built from the same process id and path that the program sees, so program and arguments can
    // be compared exactly.
    const auto helper = restart_helper(system.pid, *system.executable);
    ASSERT_EQ(system.started().size(), 1u);
    EXPECT_EQ(system.started()[0].first, helper.program);
    EXPECT_EQ(system.started()[0].second, helper.args) << "paths travel as arguments, never in the script";
    EXPECT_EQ(f.shell.exit_code, 0);
    EXPECT_TRUE(fs::exists(webview_dir() + "/Default/Cache/marker")) << "this process still uses it";
    const std::string log = test::read_file(log_path());
    EXPECT_THAT(log, HasSubstr("CACHE: clearing Qt WebEngine cache and restarting"));
    EXPECT_THAT(log, HasSubstr("CACHE: restarting app..."));

    // Plays the next start in the same process. The first call uses up the request, so a second
    // one finds nothing to do.
    EXPECT_TRUE(clear_webview_data_if_asked(f.data_dir.path()));
    EXPECT_FALSE(fs::exists(webview_dir()));
    EXPECT_FALSE(clear_webview_data_if_asked(f.data_dir.path())) << "once asked, once done";
}

TEST_F(CacheClearingTest, AStartThatWasNotAskedKeepsTheFolder)
{
    plant_marker();
    EXPECT_FALSE(clear_webview_data_if_asked(f.data_dir.path()));
    EXPECT_TRUE(fs::exists(webview_dir() + "/Default/Cache/marker"));
}

TEST_F(CacheClearingTest, FailuresAreReportedAndTheProgramKeepsRunning)
{
    const struct {
        const char* name;
        std::function<void(test::ScriptedSystem&)> arrange;
        std::string error;
    } cases[] = {
        {"no executable path", [](test::ScriptedSystem& s) { s.executable.reset(); },
         "Cannot determine the program's path"},
        {"the helper does not start", [](test::ScriptedSystem& s) { s.start_fails = "no /bin/sh"; },
         "Cannot restart the program: no /bin/sh"},
    };
    for (const auto& c : cases) {
        test::ScriptedSystem local;
        c.arrange(local);
        f.app.system = &local;
        const auto answer = clear_cache_and_restart(f.app);
        ASSERT_FALSE(answer.has_value()) << c.name;
        EXPECT_EQ(answer.error(), c.error) << c.name;
        EXPECT_FALSE(f.shell.exit_code.has_value()) << c.name;
        // A request left behind by a failed restart would make some later, ordinary start delete
        // the folder.
        EXPECT_FALSE(clear_webview_data_if_asked(f.data_dir.path())) << c.name << ": no clearing left pending";
    }
}

TEST_F(CacheClearingTest, AnUnwritableDataFolderIsReported)
{
    // A folder at this path makes writing the file fail whatever the permissions are, even for
    // root.
    fs::create_directories(f.data_dir.path() + "/clear_webview_data");  // a folder where the request file goes
    const auto answer = clear_cache_and_restart(f.app);
    ASSERT_FALSE(answer.has_value());
    EXPECT_THAT(answer.error(), ::testing::StartsWith("Cannot prepare the cache clearing: "));
    // The request is written before the helper starts, so without it there is neither a restart
    // nor an exit.
    EXPECT_TRUE(system.started().empty());
    EXPECT_FALSE(f.shell.exit_code.has_value());
}

}  // namespace
}  // namespace quendal
