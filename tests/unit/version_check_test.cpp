/*
 * Exercises the version check at start-up and the rules for the data folder. The version cases
 * share one parameterised body, which seeds a fresh temporary data folder, calls
 * check_version_change once, then reads the outcome back from the log, the webengine folder and
 * last_version.txt. The data folder tests work on the real file system too: one steers the path
 * through HOME and XDG_DATA_HOME, the other writes state files and inspects content and permission
 * bits.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QTemporaryDir>

#include "app/version_check.h"
#include "core/data_dir.h"
#include "core/local_log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;

struct VersionCase {
    const char* name;
    std::optional<std::string> last_version;  // none: no file
    bool webview_folder;
    bool expect_changed;
    const char* expect_log;  // substring of the log, or "" for none
    // Kept apart from expect_changed because a changed version with no webview folder logs the
    // change but no "cache cleared" line, as the 0.10.0 case shows.
    bool expect_cache_line;

    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
};

class VersionCheckTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCheckTest, RecordsTheVersionAndClearsTheWebviewData)
{
    const auto& c = GetParam();
    test::TempDataDir data_dir;
    const std::string dir = data_dir.path();
    if (c.last_version)
        test::write_file(dir + "/last_version.txt", *c.last_version);
    if (c.webview_folder) {
        fs::create_directories(dir + "/webengine/Default/Cache");
        test::write_file(dir + "/webengine/Default/Cache/data_0", "cached");
    }

    EXPECT_EQ(check_version_change(dir, "0.11.5"), c.expect_changed);

    const std::string log = test::read_file(log_path());
    // An empty expect_log demands an empty log. Searching for "" would prove nothing, since
    // find("") matches at position 0 of any text.
    if (*c.expect_log)
        EXPECT_NE(log.find(c.expect_log), std::string::npos) << log;
    else
        EXPECT_EQ(log, "");
    EXPECT_EQ(log.find("CACHE: Qt WebEngine cache cleared") != std::string::npos, c.expect_cache_line);
    EXPECT_EQ(fs::exists(dir + "/webengine"), c.webview_folder && !c.expect_changed);
    // An unchanged version leaves the file byte for byte: " 0.11.5 \r\n" counts as equal to
    // 0.11.5, yet its blanks stay. Dereferencing last_version is valid there because the case
    // without a file expects a change.
    if (c.expect_changed)
        EXPECT_EQ(test::read_file(dir + "/last_version.txt"), "0.11.5");
    else
        EXPECT_EQ(test::read_file(dir + "/last_version.txt"), *c.last_version);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCheckTest,
    ::testing::Values(VersionCase{"FirstRun", std::nullopt, false, true,
                                  "] VERSION CHANGED:  -> 0.11.5, clearing Qt WebEngine cache\n", false},
                      VersionCase{"SameVersionWithTrailingBlanks", std::string(" 0.11.5 \r\n"), true, false, "", false},
                      VersionCase{"ChangedVersionWithWebviewData", std::string("0.11.4\n"), true, true,
                                  "] VERSION CHANGED: 0.11.4 -> 0.11.5, clearing Qt WebEngine cache\n", true},
                      VersionCase{"ChangedVersionWithoutWebviewData", std::string("0.10.0"), false, true,
                                  "VERSION CHANGED: 0.10.0 -> 0.11.5", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The path itself comes from the environment, as the program finds it at start-up.
TEST(DataDirTest, LiesUnderTheUsersDataHomeAndIsPrivate)
{
    QTemporaryDir home;
    test::ScopedEnv env;
    env.set("HOME", home.path().toStdString());
    env.unset("XDG_DATA_HOME");
    const std::string dir = app_data_dir();
    EXPECT_EQ(dir, home.path().toStdString() + "/.local/share/com.halverin.quendal");
    // Masking with perms::all drops bits such as unknown; owner_all is 0700, so group and others
    // must have no access at all.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);

    // An absolute XDG_DATA_HOME replaces ~/.local/share; a relative one is ignored.
    env.set("XDG_DATA_HOME", home.path().toStdString() + "/data");
    EXPECT_EQ(app_data_dir(), home.path().toStdString() + "/data/com.halverin.quendal");
    env.set("XDG_DATA_HOME", "data");
    EXPECT_EQ(app_data_dir(), dir);
}

TEST(DataDirTest, StateFilesArePrivateAndTheirFolderIsMadeWhenMissing)
{
    test::TempDataDir data_dir;
    const std::string dir = data_dir.path() + "/com.halverin.quendal";

    ASSERT_TRUE(write_state_file(dir + "/settings.json", "{}"));
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir + "/settings.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The second write must replace the content, not append to it, so the read gives only the new
    // JSON.
    ASSERT_TRUE(write_state_file(dir + "/settings.json", "{\"a\":1}"));
    EXPECT_EQ(read_state_file(dir + "/settings.json"), "{\"a\":1}");
    EXPECT_FALSE(read_state_file(dir + "/missing.json").has_value());
    EXPECT_EQ(data_file(dir, "settings.json"), dir + "/settings.json");
}

}  // namespace
}  // namespace quendal
