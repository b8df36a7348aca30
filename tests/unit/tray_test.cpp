/*
 * Builds the tray against a shell that records what it is asked to do, fires the menu entries' own
 * callbacks, and checks the menu, the windows, the stored session, the log and the exit code.
 * TrayFixture hands its vault and context to the app before any test calls build_tray, which fills
 * shell.tray_menu. Entries are looked up in that menu, so build_tray has to succeed before
 * choose() is called. Signing in or out afterwards reaches the labels through a rebuild of the
 * menu.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ranges>

#include "app/auxiliary_windows.h"
#include "app/login_window.h"
#include "app/panels.h"
#include "app/tray.h"
#include "context/application_context.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/session_file.h"
#include "core/session_vault.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_vault.h"
#include "tests/support/program.h"

namespace quendal {
namespace {

using test::wait_until;

// An app fixture with a vault and a context added. Both are members of this struct and are built
// after the base, so the app gets their addresses in the constructor body.
struct TrayFixture : test::AppFixture {
    explicit TrayFixture(bool signed_in) : test::AppFixture(signed_in)
    {
        app.vault = &vault;
        app.context = &context;
        if (signed_in)
            store_session();
        // On from the start, so that a later false shows that the chosen entry turned polling off.
        state->polling_enabled.set(true);
    }

    // The session held in memory, also on disk and in the vault, as a sign-in leaves it.
    void store_session()
    {
        // Reads the held session without a test for null, so it may run only while signed in. The
        // work stands in a void function because ASSERT_TRUE cannot be used in a constructor.
        const Session held = *state->session.get();
        save_session(data_dir.path(), held);
        ASSERT_TRUE(QCoro::waitFor(vault_set_password(vault, held.xsi_user_id, "secret")));
    }

    const platform::TrayMenuEntry& entry(const std::string& id)
    {
        for (const auto& e : shell.tray_menu)
            if (e.id == id)
                return e;
        // A missing entry ends the test with its id in the message, as GoogleTest reports the
        // exception.
        throw std::runtime_error("no tray entry " + id);
    }
    void choose(const std::string& id) { entry(id).on_activated(); }
    std::string log() const { return test::read_file(log_path()); }

    test::FakeVault vault;
    ApplicationContext context = build_application_context({}).value();
};

struct MenuCase {
    bool signed_in;
    std::string first_label;
};

class TrayMenuTest : public testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenuTest, ListsTheEntriesInOrderWithTheSignedInState)
{
    TrayFixture f(GetParam().signed_in);
    ASSERT_TRUE(build_tray(f.app));
    EXPECT_EQ(f.shell.tray_id, "com.halverin.quendal.tray");
    EXPECT_EQ(f.shell.tray_tooltip, "Halverin Quendal");

    std::vector<std::pair<std::string, std::string>> menu;
    for (const auto& e : f.shell.tray_menu) {
        menu.emplace_back(e.separator ? "-" : e.id, e.text);
        // A separator must carry no callback and any other entry must carry one, or a click on it
        // would do nothing.
        EXPECT_EQ(static_cast<bool>(e.on_activated), !e.separator) << e.id;
    }
    // Pairs of id and text in menu order; a separator is written as "-" whatever its id. In Qt
    // menus "&&" shows as one ampersand, since a single one marks a shortcut letter.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"login_logout", GetParam().first_label},
        {"search", "Contact Lookup"},
        {"-", ""},
        {"health_check", "Run Health Check"},
        {"check_updates", "Check for Updates"},
        {"restart", "Quit && Restart"},
        {"-", ""},
        {"settings", "Settings"},
        {"about", "About Halverin Quendal v" + std::string(kVersion)},
        {"-", ""},
        {"quit", "Quit Halverin Quendal"},
    };
    EXPECT_EQ(menu, expected);
}

INSTANTIATE_TEST_SUITE_P(States, TrayMenuTest, testing::Values(MenuCase{true, "Logout"}, MenuCase{false, "Login"}),
                         [](const auto& info) { return info.param.signed_in ? "SignedIn" : "SignedOut"; });

TEST(TrayTest, WithoutAVisibleDefaultIconTheSetUpFails)
{
    TrayFixture f(false);
    // The icon keeps its size but its pixels turn fully transparent, which the set-up treats like
    // having no icon.
    f.context.default_icon.rgba.fill(0);
    const auto built = build_tray(f.app);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "default icon missing");
    EXPECT_TRUE(f.shell.tray_id.empty());
}

TEST(TrayTest, RebuildFollowsTheHeldSessionAndIsSilentWithoutAnIcon)
{
    TrayFixture f(true);
    rebuild_tray_menu(f.app);  // no icon yet
    // Without a tray there is no menu to replace, so the call returns without the log line that
    // the later rebuilds write.
    EXPECT_FALSE(f.log().contains("TRAY MENU rebuilt"));

    ASSERT_TRUE(build_tray(f.app));
    f.sign_out();
    rebuild_tray_menu(f.app);
    EXPECT_EQ(f.shell.tray_menu.front().text, "Login");
    EXPECT_TRUE(f.log().contains("TRAY MENU rebuilt (logged_in=false)"));
    f.sign_in();
    rebuild_tray_menu(f.app);
    EXPECT_EQ(f.shell.tray_menu.front().text, "Logout");
    EXPECT_TRUE(f.log().contains("TRAY MENU rebuilt (logged_in=true)"));
}

TEST(TrayTest, WithoutATrayHostTheSetUpSaysSoOnceAndALaunchOpensTheMenuWindow)
{
    constexpr char kNoHost[] = "TRAY: no tray host on this desktop";
    TrayFixture hosted(true);
    ASSERT_TRUE(build_tray(hosted.app));
    EXPECT_FALSE(hosted.log().contains(kNoHost));
    // The result tells whether the menu window was opened: false with a tray host, since the icon
    // is there to click.
    EXPECT_FALSE(show_tray_menu_without_tray(hosted.app));
    EXPECT_EQ(std::ranges::count(hosted.shell.operations, "tray-menu-window Halverin Quendal"), 0);

    TrayFixture bare(true);
    bare.shell.tray_host = false;
    ASSERT_TRUE(build_tray(bare.app));
    EXPECT_TRUE(bare.log().contains(kNoHost));
    // The line says how a GNOME user gets the icon.
    EXPECT_TRUE(bare.log().contains("package gnome-shell-extension-appindicator"));
    EXPECT_TRUE(show_tray_menu_without_tray(bare.app));
    EXPECT_TRUE(show_tray_menu_without_tray(bare.app));
    EXPECT_EQ(std::ranges::count(bare.shell.operations, "tray-menu-window Halverin Quendal"), 2);
    // Said at set-up only, not at each launch.
    const std::string log = bare.log();
    // The first and the last match are at the same place only if the line occurs once; that it
    // occurs at all was checked above.
    EXPECT_EQ(log.find(kNoHost), log.rfind(kNoHost));
}

TEST(TrayTest, QuitStopsPollingAndEndsWithCodeZero)
{
    TrayFixture f(true);
    ASSERT_TRUE(build_tray(f.app));
    f.choose("quit");
    EXPECT_FALSE(f.state->polling_enabled.get());
    // The exit code is unset until the program is asked to end, and an unset one does not equal 0.
    EXPECT_EQ(f.shell.exit_code, 0);
    EXPECT_TRUE(f.log().contains("APP QUIT"));
}

TEST(TrayTest, LogoutClearsTheSessionTheFileAndTheVaultEntryThenOpensSignIn)
{
    TrayFixture f(true);
    ASSERT_TRUE(build_tray(f.app));
    f.choose("login_logout");

    EXPECT_FALSE(f.state->session.get().has_value());
    EXPECT_FALSE(f.state->polling_enabled.get());
    EXPECT_FALSE(std::filesystem::exists(session_path(f.data_dir.path())));
    EXPECT_TRUE(f.vault.entries.empty());
    EXPECT_TRUE(f.log().contains("LOGOUT via menu"));
    // No rebuild is called in this test: the logout itself has to renew the menu.
    EXPECT_EQ(f.shell.tray_menu.front().text, "Login");
    EXPECT_TRUE(f.shell.has_window("login"));
}

// A tray entry that opens a window builds it once: a second choice brings the same window forward.
struct EntryCase {
    std::string entry;
    bool signed_in;
    platform::WindowSpec spec;               // the window it opens
    std::vector<std::string> second_choice;  // the operations the second choice ends with
};

class TrayEntryWindowTest : public testing::TestWithParam<EntryCase> {};

TEST_P(TrayEntryWindowTest, OpensItsWindowOnce)
{
    const auto& c = GetParam();
    TrayFixture f(c.signed_in);
    ASSERT_TRUE(build_tray(f.app));
    const std::string& label = c.spec.label;
    f.choose(c.entry);
    ASSERT_TRUE(wait_until([&] { return f.shell.has_window(label); }));
    const auto& spec = f.shell.windows.at(label).spec;
    EXPECT_EQ(spec.page, c.spec.page);
    EXPECT_EQ(spec.title, c.spec.title);

    // Forgets what the first choice did, so that the checks below see the second choice alone.
    f.shell.operations.clear();
    f.choose(c.entry);
    // The window may be brought forward after choose() has returned, hence the wait. It also makes
    // sure there are at least as many operations as expected, so the subtraction below cannot go
    // under zero.
    ASSERT_TRUE(wait_until([&] { return f.shell.operations.size() >= c.second_choice.size(); }));
    // Compares the tail of the list, so other operations may come first. An empty expectation, as
    // for "about", says nothing about them; the check for "create" still applies.
    EXPECT_TRUE(std::ranges::equal(
        std::views::drop(f.shell.operations, f.shell.operations.size() - c.second_choice.size()), c.second_choice))
        << testing::PrintToString(f.shell.operations);
    EXPECT_FALSE(f.shell.has_operation("create " + label));
}

// The window's label becomes the test's name, so two rows must not open the same window.
INSTANTIATE_TEST_SUITE_P(
    Entries, TrayEntryWindowTest,
    testing::Values(EntryCase{"login_logout", false, login_window_spec(), {"show login", "focus login"}},
                    EntryCase{"about", true, about_window_spec(), {}},
                    EntryCase{
                        "search", true, search_panel_spec({}), {"show search", "unminimize search", "focus search"}}),
    [](const auto& info) { return info.param.spec.label; });

TEST(TrayTest, LoginWhileSignedOutOnlyShowsTheSignInWindow)
{
    TrayFixture f(false);
    ASSERT_TRUE(build_tray(f.app));
    f.choose("login_logout");
    EXPECT_TRUE(f.shell.has_window("login"));
    EXPECT_FALSE(f.shell.has_operation("tray-menu"));
    EXPECT_FALSE(f.log().contains("LOGOUT via menu"));
}

TEST(TrayTest, ALeftClickOpensTheLookupPanelOrTheSignInWindowByTheStoredSession)
{
    TrayFixture stored(true);
    ASSERT_TRUE(build_tray(stored.app));
    stored.shell.tray_click();
    ASSERT_TRUE(wait_until([&] { return stored.shell.has_window("search"); }));
    EXPECT_FALSE(stored.shell.has_window("login"));

    // The click reads the stored session, not the one held in memory.
    TrayFixture held_only(true);
    // Memory still holds the session while the file is gone; the sign-in window then shows which
    // of the two the click went by.
    std::filesystem::remove(session_path(held_only.data_dir.path()));
    ASSERT_TRUE(build_tray(held_only.app));
    held_only.shell.tray_click();
    EXPECT_TRUE(held_only.shell.has_window("login"));
    EXPECT_FALSE(held_only.shell.has_window("search"));
}

TEST(TrayTest, AnUnknownEntryDoesNothing)
{
    TrayFixture f(true);
    ASSERT_TRUE(build_tray(f.app));
    f.shell.operations.clear();
    // Calls the handler directly, because choose() would throw for an id that is not in the menu.
    on_tray_menu_event(f.app, "launch_rockets");
    EXPECT_TRUE(f.shell.operations.empty());
    EXPECT_FALSE(f.shell.exit_code);
}

}  // namespace
}  // namespace quendal
