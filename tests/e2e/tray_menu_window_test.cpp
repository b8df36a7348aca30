#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "context/identity.h"
#include "tests/support/home_instances.h"
#include "tests/support/private_desktop.h"
#include "tests/support/program.h"
#include "tests/support/signed_in_home.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
constexpr auto kLimit = 60s;
constexpr char kMenuShown[] = "TRAY: no tray host, menu shown in a window";

std::size_t times_in(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The real program on an X desktop with no tray host (openbox on Xvfb, no StatusNotifier watcher on
// the session bus): a later launch while signed in shows the tray menu's entries in a window, and each
// entry, clicked through the X server, does what the menu entry does.
class TrayMenuWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::PrivateDesktop::tools_available())
            GTEST_SKIP() << "Xvfb, openbox, xdotool and xprop are needed (scripts/deps installs them)";
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
        ASSERT_TRUE(service.listen());
        ASSERT_TRUE(home.vault_ready());
        test::accept_stream(service, home.token());
        ASSERT_TRUE(desktop.start()) << "no private display with a window manager";
    }

    std::map<std::string, std::string> environment() const
    {
        return {test::service_address(service),
                {"DISPLAY", desktop.display()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"QUENDAL_TEST_TRAY_MENU_PLACES", places_file()}};
    }
    std::string places_file() const { return home.path() + "/tray-menu-places.json"; }
    std::size_t logged_times(const std::string& part) const { return times_in(home.log(), part); }

    // Launches the program again, as from the application menu; that launch ends at once and the
    // running instance shows its menu window. Answers the entries' places in the window.
    nlohmann::json launch_again(QString& window)
    {
        const std::size_t shown_before = logged_times(kMenuShown);
        std::filesystem::remove(places_file());
        test::Program later(home.path(), environment());
        later.start();
        EXPECT_EQ(later.wait_for_exit(kLimit), 0) << later.output();
        EXPECT_TRUE(test::wait_until([&] { return logged_times(kMenuShown) > shown_before; }, kLimit)) << home.log();
        std::optional<QString> found;
        EXPECT_TRUE(
            test::wait_until([&] { return (found = desktop.window_titled("Halverin Quendal")).has_value(); }, kLimit))
            << desktop.run("xdotool", {"search", "--onlyvisible", "--name", "."}).toStdString();
        window = found.value_or(QString());
        EXPECT_TRUE(test::wait_until([&] { return std::filesystem::exists(places_file()); }, kLimit));
        return nlohmann::json::parse(test::read_file(places_file()), nullptr, false);
    }

    // A real click through the X server at the middle of the entry `id` of the menu window.
    void click(const QString& window, const nlohmann::json& places, const std::string& id)
    {
        ASSERT_TRUE(places.contains(id)) << places.dump();
        const auto& place = places[id]["place"];
        const int x = place[0].get<int>() + place[2].get<int>() / 2;
        const int y = place[1].get<int>() + place[3].get<int>() / 2;
        desktop.run("xdotool", {"windowactivate", "--sync", window});
        desktop.run("xdotool",
                    {"mousemove", "--sync", "--window", window, QString::number(x), QString::number(y), "click", "1"});
    }

    test::FakeService service;
    test::SignedInHome home{"e2e-menu-window-" + std::to_string(::getpid()) + "@example.com", "tok-menu-window"};
    test::InstanceSweeper sweeper{home.path()};
    test::PrivateDesktop desktop;
};

TEST_F(TrayMenuWindowTest, ALaterLaunchShowsTheTrayEntriesAndEachWorks)
{
    test::Program first(home.path(), environment());
    first.start();
    ASSERT_TRUE(test::wait_until([&] { return home.logged("APP: resuming with saved session"); }, kLimit))
        << home.log() << first.output();
    EXPECT_EQ(logged_times("TRAY: no tray host on this desktop"), 1u) << home.log();

    QString window;
    nlohmann::json places = launch_again(window);
    ASSERT_FALSE(window.isEmpty());
    // The menu's entries, labelled as in the menu, in its order.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"login_logout", "Logout"},
        {"search", "Contact Lookup"},
        {"health_check", "Run Health Check"},
        {"check_updates", "Check for Updates"},
        {"restart", "Quit && Restart"},
        {"settings", "Settings"},
        {"about", "About Halverin Quendal v" + std::string(kVersion)},
        {"quit", "Quit Halverin Quendal"},
    };
    ASSERT_EQ(places.size(), expected.size()) << places.dump();
    int above = -1;
    for (const auto& [id, text] : expected) {
        ASSERT_TRUE(places.contains(id)) << places.dump();
        EXPECT_EQ(places[id]["text"], text);
        EXPECT_GT(places[id]["place"][1].get<int>(), above) << id;
        above = places[id]["place"][1].get<int>();
    }

    click(window, places, "search");
    EXPECT_TRUE(test::wait_until([&] { return home.logged("PANEL: lookup opened"); }, kLimit)) << home.log();

    click(window, places, "settings");
    EXPECT_TRUE(test::wait_until([&] { return home.logged("PANEL: settings opened"); }, kLimit)) << home.log();

    click(window, places, "health_check");
    EXPECT_TRUE(
        test::wait_until([&] { return desktop.window_titled("Halverin Quendal - Health Check").has_value(); }, kLimit));

    click(window, places, "about");
    EXPECT_TRUE(test::wait_until(
        [&] { return desktop.window_titled(QString("About Quendal v") + kVersion.data()).has_value(); }, kLimit));

    const std::size_t checks = logged_times("UPDATE: checking for updates...");
    click(window, places, "check_updates");
    EXPECT_TRUE(test::wait_until([&] { return logged_times("UPDATE: checking for updates...") > checks; }, kLimit))
        << home.log();
    // A check from the menu answers in a notification window of its own (here the release store does
    // not answer). It is waited for, so that it cannot appear between the menu window's activation
    // and the next click and take that click's focus.
    EXPECT_TRUE(test::wait_until([&] { return home.logged("UPDATE: check failed"); }, kLimit)) << home.log();
    EXPECT_TRUE(test::wait_until([&] { return desktop.windows_titled("Halverin Quendal").size() == 2; }, kLimit));

    // The restarted program is signed in again, and a launch reaches its menu window as before.
    click(window, places, "restart");
    EXPECT_EQ(first.wait_for_exit(kLimit), 0) << first.output();
    ASSERT_TRUE(test::wait_until([&] { return logged_times("APP: resuming with saved session") == 2; }, kLimit))
        << home.log();
    places = launch_again(window);
    ASSERT_FALSE(window.isEmpty());

    // Logout signs out, and the window follows the menu: its first entry now reads Login.
    click(window, places, "login_logout");
    EXPECT_TRUE(test::wait_until([&] { return home.logged("LOGOUT via menu"); }, kLimit)) << home.log();
    EXPECT_TRUE(test::wait_until([&] { return desktop.window_titled("Quendal - Login").has_value(); }, kLimit));
    EXPECT_FALSE(std::filesystem::exists(home.session_file()));

    const auto running = test::instances_with_home(home.path());
    ASSERT_EQ(running.size(), 1u);
    click(window, places, "quit");
    EXPECT_TRUE(test::wait_until([&] { return home.logged("APP QUIT"); }, kLimit)) << home.log();
    EXPECT_TRUE(test::wait_until([&] { return test::instances_with_home(home.path()).empty(); }, kLimit));
}

}  // namespace
}  // namespace quendal
