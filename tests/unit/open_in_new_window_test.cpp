/*
 * Checks how a web address reaches a new browser window. The desktop's browser command is read,
 * split into program and arguments with a new-window switch, and started; xdg-open takes over when
 * one of these steps fails. Table tests cover the separate steps, such as splitting a command,
 * checking an address and shortening it for the log. A scripted system records what would be
 * started, and the last fixture reads real mimeapps.list and desktop files from a temporary
 * folder. A refused address must end before any start, the fallback included.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QTemporaryDir>

#include "app/open_in_new_window.h"
#include "calldata/open_links.h"
#include "context/link_address.h"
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

// The expected launch is a pair of program and argument list. Arguments are compared one by one,
// so a path or address split at the wrong place fails.
struct LaunchCase {
    const char* name;
    std::string command;
    std::optional<Started::value_type> launch;  // none: "Empty command template"

    // GoogleTest finds this function by the argument's type and prints the case's name in a
    // failure instead of the object's bytes.
    friend void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }
};

// The "&" and "?" would matter to a shell and "%41" is an encoded letter, so an address that was
// decoded, or expanded again as a field code, would no longer compare equal.
const std::string kUrl = "https://crm.example.com/c?id=7&x=%41";

class BrowserLaunchTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(BrowserLaunchTest, KeepsTheWholeLineAndPutsTheSwitchAndAddressInTheFieldsPlace)
{
    const auto& c = GetParam();
    const auto launch = browser_launch(c.command, kUrl);
    if (c.launch) {
        ASSERT_TRUE(launch) << launch.error();
        EXPECT_EQ(launch->program, c.launch->first);
        EXPECT_EQ(launch->args, c.launch->second);
    } else {
        ASSERT_FALSE(launch);
        EXPECT_EQ(launch.error(), "Empty command template");
    }
}

// The first %u or %U is replaced by switch and address, a later one is dropped, and without one
// they go at the end. Behind env, the browser's name among the arguments decides the switch, so
// firefox-esr gets one hyphen. For flatpak the switch goes before "@@u", which leaves the address
// alone between the forwarding marks. Lone %i and %k vanish, "--class=%c" stays as written, and
// "100%%" becomes "100%". A missing closing quote runs to the end of the line.
INSTANTIATE_TEST_SUITE_P(
    Templates, BrowserLaunchTest,
    ::testing::Values(
        LaunchCase{"plain", "/usr/bin/firefox %u", {{"/usr/bin/firefox", {"-new-window", kUrl}}}},
        LaunchCase{"options_kept",
                   "/usr/bin/chromium --incognito %U",
                   {{"/usr/bin/chromium", {"--incognito", "--new-window", kUrl}}}},
        LaunchCase{"quoted_path",
                   R"("/opt/My Browser/browser" --profile p %U)",
                   {{"/opt/My Browser/browser", {"--profile", "p", "--new-window", kUrl}}}},
        LaunchCase{
            "quoted_without_end", R"("/opt/My Browser/browser)", {{"/opt/My Browser/browser", {"--new-window", kUrl}}}},
        LaunchCase{"escapes_in_quotes", R"("/opt/a \"b\"/c" %u)", {{R"(/opt/a "b"/c)", {"--new-window", kUrl}}}},
        LaunchCase{"no_field_appends", "/usr/bin/chromium", {{"/usr/bin/chromium", {"--new-window", kUrl}}}},
        LaunchCase{"env_wrapper",
                   "env MOZ_ENABLE_WAYLAND=1 firefox-esr %u",
                   {{"env", {"MOZ_ENABLE_WAYLAND=1", "firefox-esr", "-new-window", kUrl}}}},
        LaunchCase{"snap_launcher",
                   "env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop "
                   "/snap/bin/firefox %u",
                   {{"env",
                     {"BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop",
                      "/snap/bin/firefox", "-new-window", kUrl}}}},
        LaunchCase{"flatpak_forwarding",
                   "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=chromium --file-forwarding "
                   "org.chromium.Chromium @@u %U @@",
                   {{"/usr/bin/flatpak",
                     {"run", "--branch=stable", "--arch=x86_64", "--command=chromium", "--file-forwarding",
                      "org.chromium.Chromium", "--new-window", "@@u", kUrl, "@@"}}}},
        LaunchCase{
            "other_fields_dropped", "browser %i --class=%c %k %u", {{"browser", {"--class=%c", "--new-window", kUrl}}}},
        LaunchCase{"percent_escape", "browser --title=100%% %u", {{"browser", {"--title=100%", "--new-window", kUrl}}}},
        LaunchCase{"only_the_first_address_field", "browser %u %U", {{"browser", {"--new-window", kUrl}}}},
        LaunchCase{"leading_blanks", "  \tfirefox-esr", {{"firefox-esr", {"-new-window", kUrl}}}},
        LaunchCase{"empty", "", std::nullopt}, LaunchCase{"blank", " \t \n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A program as a command names it, with or without a path or ending, and the switch expected for
// it.
struct SwitchCase {
    std::string program;
    std::string flag;
};

class NewWindowSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(NewWindowSwitchTest, FirefoxFamilyTakesOneHyphen)
{
    EXPECT_EQ(new_window_switch(GetParam().program), GetParam().flag);
}

// The match ignores case and works on paths of both styles: FIREFOX.EXE, librewolf and Waterfox
// take one hyphen. Two hyphens are the default for every other name here.
INSTANTIATE_TEST_SUITE_P(Programs, NewWindowSwitchTest,
                         ::testing::Values(SwitchCase{"/usr/lib/firefox-esr/firefox-esr", "-new-window"},
                                           SwitchCase{R"(C:\Program Files\Mozilla FireFox\FIREFOX.EXE)", "-new-window"},
                                           SwitchCase{"/usr/bin/librewolf", "-new-window"},
                                           SwitchCase{"Waterfox", "-new-window"},
                                           SwitchCase{"/usr/bin/chromium", "--new-window"},
                                           SwitchCase{"google-chrome", "--new-window"},
                                           SwitchCase{"msedge.exe", "--new-window"}, SwitchCase{"", "--new-window"}));

// The handle holds plain pointers to state and system, so both are declared before it and outlive
// it. A test can script the system after the handle is made, since the handle refers to the same
// object.
class OpenInNewWindowTest : public ::testing::Test {
protected:
    // Reads the file anew at each call, so a test sees the lines written up to that moment.
    std::string log() const { return test::read_file(log_path()); }

    test::TempDataDir data_dir;
    test::ScriptedSystem system;
    AppState state{data_dir.path(), std::nullopt, 0, 0};
    AppHandle app{.state = &state, .system = &system};
};

TEST_F(OpenInNewWindowTest, StartsTheBrowserWithItsSwitchAndTheAddressUnchanged)
{
    system.browser_command = R"("/opt/Mozilla Firefox/firefox" %u)";
    // An upper-case scheme is accepted, and the browser gets it unchanged along with the "|". The
    // log entry below shows the scheme in lower case.
    const std::string url = "HTTPS://crm.example.com/Contact?id=7&view=full|x";

    ASSERT_TRUE(open_in_new_window(app, url));

    EXPECT_EQ(system.started(), (Started{{"/opt/Mozilla Firefox/firefox", {"-new-window", url}}}));
    // The path is "/Contact", eight characters with its slash; the query is not counted.
    EXPECT_NE(log().find("OPEN_NEW_WINDOW: url=https://crm.example.com (path 8)"), std::string::npos) << log();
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
    // The last address would be acceptable without its leading blank: the check does not trim. The
    // error repeats the address in full.
    for (const std::string url :
         {"mailto:a@example.com", "file:///etc/passwd", "ftp://host/x", "", "javascript:x", " http://lead.example"}) {
        const auto opened = open_in_new_window(app, url);
        ASSERT_FALSE(opened) << url;
        EXPECT_EQ(opened.error(), "Unsupported URL scheme (only http/https allowed): " + url);
    }
    EXPECT_TRUE(system.started().empty());
    // A refusal must not count as a failed start, because the fallback would then hand the address
    // to the desktop.
    EXPECT_EQ(log().find("falling back"), std::string::npos);
}

TEST_F(OpenInNewWindowTest, FailedDetectionFallsBackToTheDesktopHandler)
{
    // Two ways to have no usable command: the lookup itself fails, or it gives a template with
    // nothing but blanks. Both must end in the same fallback, with their own reason in the log.
    for (const auto& [command, reason] :
         {std::pair<std::expected<std::string, std::string>, std::string>{
              std::unexpected(std::string("no default handler for x-scheme-handler/http in mimeapps.list")),
              "no default handler for x-scheme-handler/http in mimeapps.list"},
          {std::string("   "), "Empty command template"}}) {
        // A new system for each pass keeps started() to that pass alone. The handle points to this
        // local, so it may be used only until the pass ends. The log is shared by both passes, and
        // the reason in the searched text tells them apart.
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

// Here the command can be split, so a start is tried and fails. The failed try is recorded as
// well, which is why started() holds two launches in order, and the address goes to xdg-open
// without the switch.
TEST_F(OpenInNewWindowTest, FailedStartFallsBackToTheDesktopHandler)
{
    system.browser_command = R"("" --new)";
    system.start_fails_for[""] = "No program defined";
    ASSERT_TRUE(open_in_new_window(app, "https://a.example/"));
    EXPECT_EQ(system.started(),
              (Started{{"", {"--new", "--new-window", "https://a.example/"}}, {"xdg-open", {"https://a.example/"}}}));
    EXPECT_NE(log().find("OPEN_NEW_WINDOW: exe= flag=--new-window"), std::string::npos);
    EXPECT_NE(log().find("OPEN_NEW_WINDOW: spawn failed (No program defined), falling back to shell open"),
              std::string::npos);
}

// After xdg-open there is nothing left to try, so its failure becomes the caller's error, with a
// prefix that tells at which stage it happened.
TEST_F(OpenInNewWindowTest, FailedFallbackIsTheAnswer)
{
    system.start_fails_for["xdg-open"] = "xdg-open: not found";
    const auto opened = open_in_new_window(app, "https://a.example/");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Fallback open failed: xdg-open: not found");
}

// Session ids and tokens ride anywhere in a CRM address: the log gets its scheme, host and path
// length, the browser the whole address.
TEST_F(OpenInNewWindowTest, LogsTheAddressAsItsSchemeHostAndPathLengthOnly)
{
    system.browser_command = "/usr/bin/chromium";
    const std::string url = "https://crm.example.com/s/SESSION-4711/c?sid=abc&id=4#access_token=s3cret";
    ASSERT_TRUE(open_in_new_window(app, url));
    // Each of these pieces comes from a different place in the address: the path, the fragment and
    // two query values.
    for (const char* secret : {"SESSION-4711", "s3cret", "abc", "id=4"})
        EXPECT_EQ(log().find(secret), std::string::npos) << secret << " in " << log();
    // "/s/SESSION-4711/c" is 2 + 13 + 2 = 17 characters. The line break in the searched text shows
    // that nothing follows the length.
    EXPECT_NE(log().find("OPEN_NEW_WINDOW: url=https://crm.example.com (path 17)\n"), std::string::npos) << log();
    // Argument 0 is the switch, so the address is argument 1.
    EXPECT_EQ(system.started().at(0).second.at(1), url);
}

TEST_F(OpenInNewWindowTest, AWebAddressThatDoesNotParseIsRefusedAndNothingStarts)
{
    system.browser_command = "/usr/bin/chromium";
    // These pass the scheme check but have no host, a blank in the host, or a line break in the
    // path. The error differs from the one for a scheme and leaves the address out.
    for (const std::string url : {"https:///path-only", "http://a b.example/", "https://a.example/\n--x"}) {
        const auto opened = open_in_new_window(app, url);
        ASSERT_FALSE(opened) << url;
        EXPECT_EQ(opened.error(), "Cannot open the address: the address is not valid");
    }
    EXPECT_TRUE(system.started().empty());
}

TEST_F(OpenInNewWindowTest, ShellOpenOnlyTakesWebMailAndPhoneAddresses)
{
    // Mail and phone addresses are allowed here, while open_in_new_window refuses mailto above.
    for (const std::string url :
         {"http://a.example/?x=1&y=|2", "HTTPS://A.example", "mailto:a@example.com", "tel:+15550100"}) {
        ASSERT_TRUE(shell_open_url(app, url)) << url;
    }
    // "--help" stands for text that xdg-open would read as an option instead of an address.
    for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "--help", "", "smb://host/share"}) {
        const auto opened = shell_open_url(app, url);
        ASSERT_FALSE(opened) << url;
        EXPECT_TRUE(opened.error().starts_with("Fallback open failed: ")) << opened.error();
    }
    const auto started = system.started();
    // Counted after both loops: four accepted addresses and four launches, so none of the refused
    // ones started anything.
    ASSERT_EQ(started.size(), 4u);
    for (const auto& [program, args] : started) {
        EXPECT_EQ(program, "xdg-open");
        // The address is one argument even with "&" and "|" in it, so no shell gets to split it.
        EXPECT_EQ(args.size(), 1u);
    }
    EXPECT_EQ(started[0].second[0], "http://a.example/?x=1&y=|2");
}

// The text that may be handed to the desktop for an address, which can differ from the address
// itself for mail links.
struct OpenCase {
    std::string url;
    std::optional<std::string> opened;  // none: refused
};

class AddressToOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(AddressToOpenTest, PassesWebAndPhoneAddressesAsWrittenAndRebuildsMailLinks)
{
    const auto& c = GetParam();
    const auto address = address_to_open(c.url);
    // Asserted first because the text is read only when both sides have one; the message adds the
    // error when an address was refused unexpectedly.
    ASSERT_EQ(address.has_value(), c.opened.has_value()) << c.url << (address ? "" : ": " + address.error());
    if (address) {
        EXPECT_EQ(*address, *c.opened);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressToOpenTest,
    ::testing::Values(OpenCase{"http://a.example/?x=1&y=|2&z=^%25\"q\"", "http://a.example/?x=1&y=|2&z=^%25\"q\""},
                      OpenCase{"HTTPS://A.example", "HTTPS://A.example"}, OpenCase{"tel:+15550100", "tel:+15550100"},
                      OpenCase{"mailto:a@example.com", "mailto:a@example.com"},
                      OpenCase{"mailto:a@example.com,b@example.com?Subject=Hi%20there&body=Line%0A2&cc=c@example.com",
                               "mailto:a@example.com,b@example.com?Subject=Hi%20there&body=Line%0A2&cc=c@example.com"},
                      // Fields a mail program may honour beyond a message's own are dropped.
                      OpenCase{"mailto:a@example.com?attach=/etc/passwd&subject=x&X-Header=y&bcc=d@example.com",
                               "mailto:a@example.com?subject=x&bcc=d@example.com"},
                      OpenCase{"MAILTO:?to=a@example.com&attachment=~/.ssh/id_rsa", "mailto:?to=a@example.com"},
                      OpenCase{"http://a b.example/", std::nullopt}, OpenCase{"https:///path-only", std::nullopt},
                      OpenCase{"http://[::1/", std::nullopt}, OpenCase{"https://a.example/\n--x", std::nullopt},
                      OpenCase{"file:///etc/passwd", std::nullopt}, OpenCase{"--help", std::nullopt},
                      OpenCase{"", std::nullopt}));

struct LoggedCase {
    std::string url;
    std::string logged;
};

class AddressForLogTest : public ::testing::TestWithParam<LoggedCase> {};

TEST_P(AddressForLogTest, KeepsTheSchemeHostAndPathLengthOnly)
{
    EXPECT_EQ(address_for_log(GetParam().url), GetParam().logged);
}

// User name, password, port, query and fragment are left out, and scheme and host are put in lower
// case. A web address without a path counts as "/", hence path 1. Without a host the length covers
// what follows the scheme: "x@y" is 3 and "+15550100" is 9. Text that cannot be read as an address
// gives a fixed phrase, so none of it reaches the log.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressForLogTest,
    ::testing::Values(LoggedCase{"https://crm.test/c/7", "https://crm.test (path 4)"},
                      LoggedCase{"HTTPS://User:Pw@CRM.test:8443/a?token=x#y", "https://crm.test (path 2)"},
                      LoggedCase{"https://crm.test", "https://crm.test (path 1)"},
                      LoggedCase{"https://crm.test/?q=1", "https://crm.test (path 1)"},
                      LoggedCase{"mailto:x@y?attach=/home/u/.ssh/id_rsa", "mailto: (path 3)"},
                      LoggedCase{"tel:+15550100", "tel: (path 9)"},
                      LoggedCase{"no scheme at all", "(unreadable address)"}, LoggedCase{"", "(unreadable address)"}));

class DesktopBrowserTest : public ::testing::Test {
protected:
    // All four XDG folders move under root, so the browser chosen on the machine that runs the
    // test has no influence. The desktop's name is unset for the same reason: it would add a list
    // of its own to the search.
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

    // The path starts with a slash and is taken below root: "/etc/mimeapps.list" is the test's
    // file, not the machine's.
    void write(const std::string& path, const std::string& text) { test::write_file(root + path, text); }

    // Declared in order of need: root is built from scratch's path, and the folder outlives the
    // environment that points to it.
    QTemporaryDir scratch;
    std::string root = scratch.path().toStdString() + "/xdg";
    test::ScopedEnv env;
    platform::LinuxSystem system;
};

TEST_F(DesktopBrowserTest, ReadsTheExecLineOfTheChosenHttpHandler)
{
    // Three entries must be passed over: the handler under Added Associations, the one for
    // text/html, and gone.desktop, which has no desktop file. The search goes on to the next name
    // in the list.
    write("/config/mimeapps.list",
          "[Added Associations]\nx-scheme-handler/http=other.desktop;\n"
          "[Default Applications]\ntext/html=viewer.desktop\nx-scheme-handler/http=gone.desktop;my-browser.desktop;\n");
    // The translated Exec[de] line and the Exec of the action group are decoys; the plain one in
    // the Desktop Entry group counts.
    write("/system/applications/my-browser.desktop",
          "[Desktop Entry]\nName=My Browser\nExec[de]=wrong\nExec=\"/opt/My Browser/browser\" --profile p %U\n"
          "[Desktop Action new-window]\nExec=/opt/other\n");

    const auto command = system.default_browser_command();
    ASSERT_TRUE(command) << command.error();
    // The line comes back raw, with its quotes and %U, since browser_launch does the splitting.
    EXPECT_EQ(*command, "\"/opt/My Browser/browser\" --profile p %U");
}

TEST_F(DesktopBrowserTest, UserFilesComeBeforeSystemFilesAndDesktopListsFirst)
{
    // With just the system's list present, that one decides. Both applications exist from the
    // start, so later changes come from the lists alone.
    write("/etc/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=chromium.desktop\n");
    write("/system/applications/chromium.desktop", "[Desktop Entry]\nExec=/usr/bin/chromium %U\n");
    write("/data/applications/firefox.desktop", "[Desktop Entry]\nExec=firefox-esr %u\n");
    ASSERT_EQ(system.default_browser_command().value(), "/usr/bin/chromium %U");

    // The user's list now wins over the system's, found by the same LinuxSystem object: the answer
    // has to be looked up again at each call.
    write("/config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n");
    ASSERT_EQ(system.default_browser_command().value(), "firefox-esr %u");

    // The variable is a list split at colons, and names are used in lower case. There is no list
    // for ubuntu, so gnome-mimeapps.list is the one that applies, ahead of the user's general
    // list.
    env.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    write("/config/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/http=chromium.desktop\n");
    EXPECT_EQ(system.default_browser_command().value(), "/usr/bin/chromium %U");
}

// Each step gets one stage further than the one before: no handler named, a handler without a
// desktop file, and a desktop file without a command. The error tells which stage failed, and
// open_in_new_window writes that text to the log.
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
