#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/xdg_autostart.h"

namespace quendal::platform {
namespace {

TEST(XdgAutostartTest, TheEntryStartsTheProgramWithNoArgument)
{
    EXPECT_EQ(autostart_entry_text("/opt/quendal/quendal"),
              "[Desktop Entry]\nType=Application\nName=Quendal\nExec=/opt/quendal/quendal\nTerminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

TEST(XdgAutostartTest, AnExecutablePathIsOneArgumentWhateverItHolds)
{
    EXPECT_EQ(desktop_exec_argument("/usr/bin/quendal"), "/usr/bin/quendal");
    EXPECT_EQ(desktop_exec_argument("/home/a b/quendal"), "\"/home/a b/quendal\"");
    EXPECT_EQ(desktop_exec_argument("/x/100%/q"), "/x/100%%/q");
    EXPECT_EQ(desktop_exec_argument("/x/$HOME/q"), "\"/x/\\\\$HOME/q\"");
    EXPECT_EQ(desktop_exec_argument("/x/\"q\""), "\"/x/\\\\\"q\\\\\"\"");
    EXPECT_EQ(desktop_exec_argument("/x/a\\b"), "\"/x/a\\\\\\\\b\"");
    EXPECT_EQ(desktop_exec_argument("/x/a;rm -rf ~"), "\"/x/a;rm -rf ~\"");
}

TEST(XdgAutostartTest, TheEntryLivesInTheUsersConfigFolder)
{
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old_config ? old_config : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(autostart_entry_path(), "/tmp/cfg/autostart/quendal.desktop");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    EXPECT_EQ(autostart_entry_path(), home + "/.config/autostart/quendal.desktop");
    if (old_config)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quendal::platform
