#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QTemporaryDir>

#include "app/open_in_new_window.h"
#include "calldata/open_links.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "platform/linux/linux_system.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using Started = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct TemplateCase {
    const char* name;
    std::string command;
    std::optional<std::string> program;  // none: "Empty command template"

    friend void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.name; }
};

class BrowserTemplateTest : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(BrowserTemplateTest, TakesTheQuotedPathOrTheFirstWord)
{
    const auto& c = GetParam();
    const auto program = browser_program_from_template(c.command);
    if (c.program) {
        ASSERT_TRUE(program) << program.error();
        EXPECT_EQ(*program, *c.program);
    } else {
        ASSERT_FALSE(program);
        EXPECT_EQ(program.error(), "Empty command template");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Templates, BrowserTemplateTest,
    ::testing::Values(
        TemplateCase{"quoted_with_spaces", R"("C:\Program Files\Mozilla Firefox\firefox.exe" -osint -url "%1")",
                     R"(C:\Program Files\Mozilla Firefox\firefox.exe)"},
        TemplateCase{"quoted_linux_path", R"("/opt/My Browser/browser" --profile p)", "/opt/My Browser/browser"},
        TemplateCase{"quoted_without_end", R"("/opt/My Browser/browser)", "/opt/My Browser/browser"},
        TemplateCase{"two_quotes", R"("" /usr/bin/firefox)", ""},
        TemplateCase{"unquoted", "/usr/bin/chromium --incognito", "/usr/bin/chromium"},
        TemplateCase{"leading_blanks", "  \tfirefox-esr", "firefox-esr"},
        TemplateCase{"unicode_space_separates", "firefox\u00a0--x", "firefox"},
        TemplateCase{"leading_unicode_space", "\u2003chromium", "chromium"},
        TemplateCase{"quote_after_blank", R"( "/opt/a b/c")", R"("/opt/a)"}, TemplateCase{"empty", "", std::nullopt},
        TemplateCase{"blank", " \t \n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct SwitchCase {
    std::string program;
    std::string flag;
};

class NewWindowSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(NewWindowSwitchTest, FirefoxFamilyTakesOneHyphen)
{
    EXPECT_EQ(new_window_switch(GetParam().program), GetParam().flag);
}

INSTANTIATE_TEST_SUITE_P(Programs, NewWindowSwitchTest,
                         ::testing::Values(SwitchCase{"/usr/lib/firefox-esr/firefox-esr", "-new-window"},
                                           SwitchCase{R"(C:\Program Files\Mozilla FireFox\FIREFOX.EXE)", "-new-window"},
                                           SwitchCase{"/usr/bin/librewolf", "-new-window"},
                                           SwitchCase{"Waterfox", "-new-window"},
                                           SwitchCase{"/usr/bin/chromium", "--new-window"},
                                           SwitchCase{"google-chrome", "--new-window"},
                                           SwitchCase{"msedge.exe", "--new-window"}, SwitchCase{"", "--new-window"}));

class OpenInNewWindowTest : public ::testing::Test {
protected:
    std::string log() const { return test::read_file(log_path()); }

    test::TempDataDir data_dir;
    test::ScriptedSystem system;
    AppState state{data_dir.path(), std::nullopt, 0, 0};
    AppHandle app{.state = &state, .system = &system};
};

TEST_F(OpenInNewWindowTest, StartsTheBrowserWithItsSwitchAndTheAddressUnchanged)
{
    system.browser_command = R"("/opt/Mozilla Firefox/firefox" %u)";
    const std::string url = "HTTPS://crm.example.com/Contact?id=7&view=full|x";

    ASSERT_TRUE(open_in_new_window(app, url));

    EXPECT_EQ(system.started(), (Started{{"/opt/Mozilla Firefox/firefox", {"-new-window", url}}}));
    EXPECT_NE(log().find("OPEN_NEW_WINDOW: url=" + url), std::string::npos);
    EXPECT_NE(log().find("OPEN_NEW_WINDOW: exe=/opt/Mozilla Firefox/firefox flag=-new-window"), std::string::npos);
}

TEST_F(OpenInNewWindowTest, ChromiumFamilyGetsTwoHyphens)
{
    system.browser_command = "/usr/bin/chromium %U";
    ASSERT_TRUE(open_in_new_window(app, "http://a.example/"));
    EXPECT_EQ(system.started(), (Started{{"/usr/bin/chromium", {"--new-window", "http://a.example/"}}}));
}

TEST_F(OpenInNewWindowTest, OtherSchemesAreRefusedAndNothingStarts)
{
    system.browser_command = "/usr/bin/chromium";
    for (const std::string url :
         {"mailto:a@example.com", "file:///etc/passwd", "ftp://host/x", "", "javascript:x", " http://lead.example"}) {
        const auto opened = open_in_new_window(app, url);
        ASSERT_FALSE(opened) << url;
        EXPECT_EQ(opened.error(), "Unsupported URL scheme (only http/https allowed): " + url);
    }
    EXPECT_TRUE(system.started().empty());
    EXPECT_EQ(log().find("falling back"), std::string::npos);
}

TEST_F(OpenInNewWindowTest, FailedDetectionFallsBackToTheDesktopHandler)
{
    for (const auto& [command, reason] :
         {std::pair<std::expected<std::string, std::string>, std::string>{
              std::unexpected(std::string("no default handler for x-scheme-handler/http in mimeapps.list")),
              "no default handler for x-scheme-handler/http in mimeapps.list"},
          {std::string("   "), "Empty command template"}}) {
        test::ScriptedSystem fresh;
        fresh.browser_command = command;
        app.system = &fresh;
        const std::string url = "https://crm.example.com/?a=1&b=2";

        ASSERT_TRUE(open_in_new_window(app, url));

        EXPECT_EQ(fresh.started(), (Started{{"xdg-open", {url}}}));
        EXPECT_NE(log().find("OPEN_NEW_WINDOW: default-browser detection failed (" + reason +
                             "), falling back to shell open"),
                  std::string::npos)
            << log();
    }
}

TEST_F(OpenInNewWindowTest, FailedStartFallsBackToTheDesktopHandler)
{
    system.browser_command = R"("" --new)";
    system.start_fails_for[""] = "No program defined";
    ASSERT_TRUE(open_in_new_window(app, "https://a.example/"));
    EXPECT_EQ(system.started(),
              (Started{{"", {"--new-window", "https://a.example/"}}, {"xdg-open", {"https://a.example/"}}}));
    EXPECT_NE(log().find("OPEN_NEW_WINDOW: exe= flag=--new-window"), std::string::npos);
    EXPECT_NE(log().find("OPEN_NEW_WINDOW: spawn failed (No program defined), falling back to shell open"),
              std::string::npos);
}

TEST_F(OpenInNewWindowTest, FailedFallbackIsTheAnswer)
{
    system.start_fails_for["xdg-open"] = "xdg-open: not found";
    const auto opened = open_in_new_window(app, "https://a.example/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Fallback open failed: xdg-open: not found");
}

TEST_F(OpenInNewWindowTest, LoggedAddressIsScrubbedOfSecrets)
{
    system.browser_command = "/usr/bin/chromium";
    ASSERT_TRUE(open_in_new_window(app, "https://crm.example.com/?token=s3cret&id=4"));
    EXPECT_EQ(log().find("s3cret"), std::string::npos) << log();
    EXPECT_EQ(system.started().at(0).second.at(1), "https://crm.example.com/?token=s3cret&id=4");
}

TEST_F(OpenInNewWindowTest, ShellOpenOnlyTakesWebMailAndPhoneAddresses)
{
    for (const std::string url :
         {"http://a.example/?x=1&y=|2", "HTTPS://A.example", "mailto:a@example.com", "tel:+15550100"}) {
        ASSERT_TRUE(shell_open_url(app, url)) << url;
    }
    for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "--help", "", "smb://host/share"}) {
        const auto opened = shell_open_url(app, url);
        ASSERT_FALSE(opened) << url;
        EXPECT_TRUE(opened.error().starts_with("Fallback open failed: ")) << opened.error();
    }
    const auto started = system.started();
    ASSERT_EQ(started.size(), 4u);
    for (const auto& [program, args] : started) {
        EXPECT_EQ(program, "xdg-open");
        EXPECT_EQ(args.size(), 1u);
    }
    EXPECT_EQ(started[0].second[0], "http://a.example/?x=1&y=|2");
}

class DesktopBrowserTest : public ::testing::Test {
protected:
    DesktopBrowserTest()
    {
        env.set("XDG_CONFIG_HOME", root + "/config");
        env.set("XDG_CONFIG_DIRS", root + "/etc");
        env.set("XDG_DATA_HOME", root + "/data");
        env.set("XDG_DATA_DIRS", root + "/system");
        env.unset("XDG_CURRENT_DESKTOP");
        for (const char* dir : {"/config", "/etc", "/data/applications", "/system/applications"})
            fs::create_directories(root + dir);
    }

    void write(const std::string& path, const std::string& text) { test::write_file(root + path, text); }

    QTemporaryDir scratch;
    std::string root = scratch.path().toStdString() + "/xdg";
    test::ScopedEnv env;
    platform::LinuxSystem system;
};

TEST_F(DesktopBrowserTest, ReadsTheExecLineOfTheChosenHttpHandler)
{
    write("/config/mimeapps.list",
          "[Added Associations]\nx-scheme-handler/http=other.desktop;\n"
          "[Default Applications]\ntext/html=viewer.desktop\nx-scheme-handler/http=gone.desktop;my-browser.desktop;\n");
    write("/system/applications/my-browser.desktop",
          "[Desktop Entry]\nName=My Browser\nExec[de]=wrong\nExec=\"/opt/My Browser/browser\" --profile p %U\n"
          "[Desktop Action new-window]\nExec=/opt/other\n");

    const auto command = system.default_browser_command();
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(*command, "\"/opt/My Browser/browser\" --profile p");
    EXPECT_EQ(browser_program_from_template(*command).value(), "/opt/My Browser/browser");
}

TEST_F(DesktopBrowserTest, UserFilesComeBeforeSystemFilesAndDesktopListsFirst)
{
    write("/etc/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=chromium.desktop\n");
    write("/system/applications/chromium.desktop", "[Desktop Entry]\nExec=/usr/bin/chromium %U\n");
    write("/data/applications/firefox.desktop", "[Desktop Entry]\nExec=firefox-esr %u\n");
    ASSERT_EQ(system.default_browser_command().value(), "/usr/bin/chromium");

    write("/config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n");
    ASSERT_EQ(system.default_browser_command().value(), "firefox-esr");

    env.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    write("/config/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/http=chromium.desktop\n");
    EXPECT_EQ(system.default_browser_command().value(), "/usr/bin/chromium");
}

TEST_F(DesktopBrowserTest, SaysWhyNoBrowserWasFound)
{
    EXPECT_EQ(system.default_browser_command().error(),
              "no default handler for x-scheme-handler/http in mimeapps.list");

    write("/config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=gone.desktop\n");
    EXPECT_EQ(system.default_browser_command().error(), "desktop file not found for gone.desktop");

    write("/data/applications/gone.desktop", "[Desktop Entry]\nName=No exec\n");
    EXPECT_EQ(system.default_browser_command().error(),
              "Exec line not found in " + root + "/data/applications/gone.desktop");
}

}  // namespace
}  // namespace quendal
