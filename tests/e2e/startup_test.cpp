/*
 * Starts the program once on a fresh home and checks the log, the version file and the folder
 * permissions it leaves behind. The files are read only after the log shows that start-up has
 * reached the login stage.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "context/identity.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;

TEST(StartupTest, AFirstRunRecordsItsVersionInAPrivateDataFolder)
{
    test::TempHome home;
    const std::string log = home.data_dir() + "/quendal.log";

    test::Program program(home.path());
    program.start();
    ASSERT_TRUE(test::wait_until([&] {
        return test::read_file(log).find("APP: no session, showing login") != std::string::npos;
    })) << test::read_file(log)
        << program.output();
    EXPECT_TRUE(program.running());

    const std::string content = test::read_file(log);
    const std::string first_line = content.substr(0, content.find('\n'));
    // Only the ending is compared, as the text before the bracket is not fixed.
    EXPECT_TRUE(first_line.ends_with("] APP START v" + std::string(kVersion))) << first_line;
    // The gap before the arrow is the previous version, empty on a first run.
    EXPECT_NE(content.find("VERSION CHANGED:  -> " + std::string(kVersion) + ", clearing Qt WebEngine cache"),
              std::string::npos);
    EXPECT_EQ(content.find("CACHE: Qt WebEngine cache cleared"), std::string::npos);
    EXPECT_EQ(test::read_file(home.data_dir() + "/last_version.txt"), kVersion);
    // Exactly 0700, with no access for group or others.
    EXPECT_EQ(fs::status(home.data_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace quendal
