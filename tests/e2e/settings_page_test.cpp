#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>

#include <QJsonArray>
#include <QPoint>
#include <QProcess>

#include <nlohmann/json.hpp>

#include "tests/support/devtools_client.h"
#include "tests/support/private_desktop.h"
#include "tests/support/program.h"
#include "tests/support/signed_in_home.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char kBuiltInAddress[] = "quendal://localhost/settings.html";

// The real program, signed in, opens its settings panel from the tray while the service's settings
// door drops the connection: the panel shows the built-in screen, which reads the settings file, the
// monitors of the virtual display and saves through the program.
class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
        ASSERT_TRUE(home.vault_ready());
        home.settings(json{{"ringtone_volume", 35},
                           {"wrap_up_seconds", -1},
                           {"show_internal", false},
                           {"popup_position", "top-left"},
                           {"display_monitor", nullptr},
                           {"custom_key", "dropped on save"}});
        ASSERT_TRUE(service.listen());
        test::accept_stream(service, home.token());
        test::Reply silent;
        silent.drop = true;
        service.on("GET", "/v1/quendal/settings-door", silent);

        devtools_port = test::free_port();
        ASSERT_NE(devtools_port, 0);
    }

    // Starts the program; `display` puts it on that X display instead of the offscreen platform.
    void start_program(const std::string& display = "")
    {
        std::map<std::string, std::string> env{
            {"QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(devtools_port)},
            {"QUENDAL_TEST_TRAY_ENTRY", "settings"},
            test::service_address(service),
        };
        if (!display.empty()) {
            env["DISPLAY"] = display;
            env["QT_QPA_PLATFORM"] = "xcb";
        }
        program = std::make_unique<test::Program>(home.path(), std::move(env));
        program->start();
    }

    // Connects to the built-in settings page once it is listed and its settings have arrived.
    bool settings_page_loaded(test::DevtoolsPage& page)
    {
        const auto target = test::wait_for_devtools_page(
            devtools_port, [](const test::DevtoolsTarget& t) { return t.url.starts_with(kBuiltInAddress); }, 90s);
        return target && page.connect(target->socket) &&
               page.wait_for(
                   "document.getElementById('ringtoneVolume').value === '35' && "
                   "document.getElementById('displayMonitor').options[0].value === '0'",
                   60s);
    }

    std::string settings_file() const { return home.data_dir() + "/settings.json"; }

    test::FakeService service;
    test::SignedInHome home{"e2e-settings-" + std::to_string(::getpid()) + "@example.com", "tok-settings"};
    int devtools_port = 0;
    std::unique_ptr<test::Program> program;
};

TEST_F(SettingsPageTest, TheBuiltInScreenShowsTheFileAndTheMonitorsAndSavesAChange)
{
    start_program();
    test::DevtoolsPage page;
    ASSERT_TRUE(settings_page_loaded(page)) << home.log() << program->output();
    EXPECT_TRUE(home.logged("PANEL: settings opened (the built-in screen)")) << home.log();
    EXPECT_FALSE(service.requests_to("/v1/quendal/settings-door").empty());

    // What the program answered: the file's values and the display's screen as the monitor list.
    const auto shown = page.evaluate(
        "JSON.stringify({volume: document.getElementById('volumeDisplay').textContent,"
        " wrap: document.getElementById('wrapUpMode').value,"
        " internal: document.getElementById('showInternal').checked,"
        " monitors: Array.from(document.getElementById('displayMonitor').options).map((o) => o.textContent),"
        " monitor: document.getElementById('displayMonitor').value})");
    ASSERT_TRUE(shown);
    const json values = json::parse(shown->toString().toStdString());
    EXPECT_EQ(values["volume"], "35%");
    EXPECT_EQ(values["wrap"], "-1");
    EXPECT_EQ(values["internal"], false);
    EXPECT_EQ(values["monitor"], "0");
    ASSERT_FALSE(values["monitors"].empty()) << values.dump();
    EXPECT_TRUE(
        std::regex_match(values["monitors"][0].get<std::string>(), std::regex(R"(Display 1 \([0-9.]+x[0-9.]+\))")))
        << values.dump();

    // A user's clicks: internal calls on, then Save.
    ASSERT_TRUE(page.click("#showInternal"));
    ASSERT_TRUE(page.wait_for("document.getElementById('showInternal').checked", 10s));
    ASSERT_TRUE(page.click("#saveBtn"));
    ASSERT_TRUE(page.wait_for("!document.getElementById('savedMsg').classList.contains('hidden')", 30s)) << home.log();

    const json saved = json::parse(test::read_file(settings_file()));
    EXPECT_EQ(saved, (json{{"default_device", ""},
                           {"display_monitor", 0},
                           {"link_open_mode", "tab"},
                           {"popup_position", "top-left"},
                           {"remote_logs", true},
                           {"ringtone_enabled", true},
                           {"ringtone_type", "classic"},
                           {"ringtone_volume", 35},
                           {"show_internal", true},
                           {"show_outgoing", true},
                           {"wrap_up_seconds", -1}}))
        << saved.dump(2);
}

TEST_F(SettingsPageTest, TheCloseButtonClosesThePanel)
{
    start_program();
    test::DevtoolsPage page;
    ASSERT_TRUE(settings_page_loaded(page)) << home.log() << program->output();
    ASSERT_TRUE(page.wait_for("document.getElementById('closeBtn').offsetParent !== null", 10s));
    // The window goes while the click is under way, so the click itself may get no answer.
    (void)page.click("#closeBtn");
    EXPECT_TRUE(
        test::wait_until([&] { return !test::find_devtools_page(devtools_port, kBuiltInAddress).has_value(); }, 30s))
        << home.log();
    // The program runs on without its panel.
    EXPECT_FALSE(program->wait_for_exit(1s).has_value());
}

// The frameless panel moves when the user drags its header, as a window manager carries it out.
TEST_F(SettingsPageTest, DraggingTheHeaderMovesThePanel)
{
    if (!test::PrivateDesktop::tools_available())
        GTEST_SKIP() << "Xvfb, openbox, xdotool and xprop are needed (scripts/deps installs them)";
    test::PrivateDesktop desktop;
    ASSERT_TRUE(desktop.start()) << "no private display with a window manager";
    start_program(desktop.display());
    test::DevtoolsPage page;
    ASSERT_TRUE(settings_page_loaded(page)) << home.log() << program->output();

    std::optional<QString> window;
    ASSERT_TRUE(test::wait_until([&] { return (window = desktop.window_titled("Quendal")).has_value(); }, 30s))
        << desktop.run("xdotool", {"search", "--onlyvisible", "--name", "."}).toStdString();
    std::optional<QPoint> before;
    ASSERT_TRUE(test::wait_until([&] { return (before = desktop.position_of(*window)).has_value(); }, 30s));

    // A point of the header's title, in screen pixels (the display's scale is 1).
    const auto title = page.evaluate(
        "(() => { const r = document.querySelector('.ph-title').getBoundingClientRect();"
        " return [Math.round(r.left + 20), Math.round(r.top + r.height / 2)]; })()");
    ASSERT_TRUE(title && title->isArray());
    const int x = before->x() + title->toArray().at(0).toInt();
    const int y = before->y() + title->toArray().at(1).toInt();
    const auto xdotool = [&](const QStringList& arguments) { desktop.run("xdotool", arguments); };
    xdotool({"mousemove", QString::number(x), QString::number(y)});
    xdotool({"mousedown", "1"});
    // The window manager takes the pointer once the page asked it to move the window; the pointer
    // then travels in steps, as a hand moves it.
    for (int step = 1; step <= 20; ++step) {
        test::wait_until([] { return false; }, 50ms);
        xdotool({"mousemove", QString::number(x + 10 * step), QString::number(y + 8 * step)});
    }
    xdotool({"mouseup", "1"});

    std::optional<QPoint> after;
    EXPECT_TRUE(test::wait_until(
        [&] {
            after = desktop.position_of(*window);
            return after && after->x() - before->x() >= 60 && after->y() - before->y() >= 48;
        },
        30s))
        << "before " << before->x() << "," << before->y() << " after " << (after ? after->x() : -1) << ","
        << (after ? after->y() : -1);
    // The page is the same page, not a reload.
    const auto still = page.evaluate("document.getElementById('ringtoneVolume').value");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->toString(), "35");
}

}  // namespace
}  // namespace quendal
