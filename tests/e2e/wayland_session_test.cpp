#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include "context/identity.h"
#include "platform/qt/keychain_vault.h"
#include "tests/fake_service/call_frames.h"
#include "tests/support/call_road_program.h"
#include "tests/support/devtools_client.h"
#include "tests/support/popup_view.h"
#include "tests/support/program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/signed_in_home.h"
#include "tests/support/temp_home.h"
#include "tests/support/weston_session.h"
#include "tests/support/x11_windows.h"

namespace quendal {
namespace {

using test::Point;
using test::ringing_call;

// The X input focus as a decimal window id, whichever window holds it ("" when it cannot be read).
std::string focused_x_window()
{
    return test::x_tool_output("xdotool", {"getwindowfocus", "-f"}).value_or("");
}

// The window manager's active window (the root's _NET_ACTIVE_WINDOW), "" when it cannot be read.
std::string active_x_window()
{
    const auto text = test::x_tool_output("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    return text ? text->substr(text->rfind(' ') + 1) : "";
}

// What xprop says of an X window (its hints and states), "" when it cannot be read.
std::string x_properties(const std::string& id)
{
    return test::x_tool_output("xprop",
                               {"-id", QString::fromStdString(id), "WM_NORMAL_HINTS", "WM_HINTS", "_NET_WM_STATE"})
        .value_or("");
}

// The upper-left corner of an X window on the root window.
Point x_origin(const std::string& id)
{
    const QString text =
        QString::fromStdString(test::x_tool_output("xwininfo", {"-id", QString::fromStdString(id)}).value_or(""));
    const auto number = [&](const char* key) {
        const auto match = QRegularExpression(QString(key) + R"(:\s+(-?\d+))").match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return Point{number("Absolute upper-left X"), number("Absolute upper-left Y")};
}

// The first line of the log after "APP START".
std::string line_after_start(const std::vector<std::string>& lines)
{
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].starts_with("APP START v"))
            return lines[i + 1];
    return "";
}

std::vector<std::string> log_messages(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto stamp_end = line.find("] ");
        if (line.starts_with('[') && stamp_end != std::string::npos)
            lines.push_back(line.substr(stamp_end + 2));
    }
    return lines;
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(text); }));
}

// On a Wayland desktop with XWayland the program runs its windows on X: the popup of a ringing call
// asks the window manager for its slot of the configured corner, refuses the focus and leaves the
// keyboard focus and the active window as they were, under weston's own X window manager; where that
// manager gives a window the place it asks for, the popup stands in its slot with the above state.
TEST(WaylandSessionTest, ThroughXWaylandThePopupAsksForItsSlotAndLeavesTheFocusWhereItWas)
{
    if (const auto missing = test::WestonSession::missing_prerequisite())
        GTEST_SKIP() << *missing;
    test::WestonSession weston;
    ASSERT_TRUE(weston.start()) << weston.log();
    test::CallRoadProgram road("e2e-wayland-xcb",
                               {.settings = {{"popup_position", "bottom-right"}, {"ringtone_enabled", false}},
                                .extra_env = weston.environment()});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    road.program().leave_platform_to_program();
    // The X tools of the test look at the session's X display.
    test::ScopedEnv env;
    env.set("DISPLAY", weston.x_display());

    // weston's X window manager gives the focus only through its seat, and the headless backend has
    // none: it puts back any focus an X client sets itself (a bare window of another program, or
    // xdotool's, cannot hold it). So the focus the popup must leave alone is the one the session has
    // before the call rings.
    // A bare window of another program that asks for a place, to see what the window manager gives.
    QProcess bare;
    bare.start("xmessage", {"-name", "quendal-bare-window", "-geometry", "300x100+40+40", "a bare window"});
    ASSERT_TRUE(bare.waitForStarted(10000));
    const auto bare_id =
        test::x_tool_output("xdotool", {"search", "--sync", "--onlyvisible", "--classname", "quendal-bare-window"});
    ASSERT_TRUE(bare_id && !bare_id->empty()) << weston.log();
    const Point bare_origin = x_origin(bare_id->substr(0, bare_id->find('\n')));
    const std::string focus_before = focused_x_window();
    const std::string active_before = active_x_window();
    ASSERT_FALSE(focus_before.empty());

    ASSERT_TRUE(road.start()) << road.diagnostics() << weston.log();
    const auto lines = log_messages(road.home().log());
    EXPECT_EQ(line_after_start(lines), "platform: xcb (Wayland session, through XWayland)") << road.diagnostics();
    EXPECT_EQ(count_of(lines, "platform: popup placement is left to the compositor"), 0u);

    road.service().send_text(test::lifecycle_frame("open", ringing_call(4701)));
    ASSERT_TRUE(road.wait_for_log_line("POPUP POOL REUSE: call_id=4701 ")) << road.diagnostics();
    auto popup = test::PopupView::open(road, "4701");
    ASSERT_TRUE(popup) << road.diagnostics();

    // The popup's X window: shown, at its size, asking for the slot of its corner and for no focus.
    const Point slot0 = test::popup_slot("bottom-right", popup->screen_size(), 0);
    std::optional<test::X11Window> window;
    ASSERT_TRUE(test::wait_until(
        [&] {
            for (auto& w : test::x11_windows_of(road.program().pid()))
                if (w.viewable && w.width == 350 && w.height == 248)
                    window = w;
            return window.has_value();
        },
        std::chrono::seconds(30)))
        << road.diagnostics();
    const std::string properties = x_properties(window->id);
    EXPECT_NE(properties.find("user specified location: " + std::to_string(slot0.x) + ", " + std::to_string(slot0.y)),
              std::string::npos)
        << properties;
    EXPECT_NE(properties.find("Client accepts input or input focus: False"), std::string::npos) << properties;

    // Where it stands and its stacking state are the window manager's to give. weston's X window
    // manager places every managed window itself (a bare window that asks for a place does not get it
    // either) and keeps only its own states in _NET_WM_STATE; a window manager that honours a place
    // asked for (as GNOME's and KDE's do) shows the popup in its slot, above other windows.
    const bool places_as_asked = bare_origin == Point{40, 40};
    if (places_as_asked) {
        EXPECT_EQ((Point{window->x, window->y}), slot0);
        EXPECT_TRUE(window->has_state("_NET_WM_STATE_ABOVE")) << properties;
    }
    EXPECT_TRUE(popup->save_screenshot("wayland-xwayland-popup"));

    const auto focus = road.wait_for_log_line("FOCUS CHECK: call_id=4701 ");
    ASSERT_TRUE(focus) << road.diagnostics();
    EXPECT_NE(focus->find("preserved=true popup_stole_focus=false"), std::string::npos) << *focus;
    EXPECT_EQ(focused_x_window(), focus_before) << "the popup took the focus";
    EXPECT_EQ(active_x_window(), active_before) << "the popup became the active window";
    if (window) {
        EXPECT_NE(focused_x_window(), std::to_string(std::stoull(window->id, nullptr, 16)));
    }
    EXPECT_EQ(popup->evaluate("document.hasFocus()"), QJsonValue(false));

    const auto after = log_messages(road.home().log());
    EXPECT_EQ(count_of(after, "PLATFORM: "), 0u) << "every facility of X is there through XWayland";
    EXPECT_TRUE(road.program().running());
    bare.kill();
    bare.waitForFinished(10000);
}

// A user who chose Wayland keeps it: the program signs in through its page (whose focused field once
// ended the process on a compositor without a seat), stays up, pops a call where the compositor puts
// it, and says once that placement is the compositor's and once for each facility of X it lacks.
TEST(WaylandSessionTest, TheUsersChoiceOfWaylandIsKeptAndTheProgramSignsInAndPopsACall)
{
    if (const auto missing = test::WestonSession::missing_prerequisite())
        GTEST_SKIP() << *missing;
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "no D-Bus session bus: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
    test::WestonSession weston;
    ASSERT_TRUE(weston.start()) << weston.log();

    const std::string account = "e2e-wayland-" + std::to_string(::getpid()) + "@example.com";
    const std::string token = "tok-wayland-" + std::to_string(::getpid());
    platform::KeychainVault vault{std::string(kIdentifier)};
    test::TempHome home;
    test::FakeService service;
    ASSERT_TRUE(service.listen());
    service.on("POST", "/v1/quendal/auth/check", test::Reply::json(200, R"({"social_signin": false})"));
    const nlohmann::json answer = {{"data",
                                    {{"session_token", token},
                                     {"user_id", account},
                                     {"extension", "201"},
                                     {"group_id", "g1"},
                                     {"xsi_base_url", "https://xsi.invalid"},
                                     {"expires_at", "2030-01-01"}}}};
    service.on("POST", "/v1/quendal/auth", test::Reply::json(200, QByteArray::fromStdString(answer.dump())));
    test::accept_stream(service, token);

    const int port = test::free_port();
    ASSERT_NE(port, 0);
    auto env = weston.environment();
    env.erase("DISPLAY");
    env.emplace("QT_QPA_PLATFORM", "wayland");
    env.emplace("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(port));
    env.insert(test::service_address(service));
    test::Program program(home.path(), env);
    const auto log = [&] { return test::read_file(home.data_dir() + "/quendal.log"); };
    program.start();

    std::optional<std::string> socket;
    ASSERT_TRUE(test::wait_until(
        [&] {
            return program.running() && (socket = test::find_devtools_page(port, "quendal://localhost/login.html"));
        },
        std::chrono::seconds(60)))
        << log() << program.output();
    test::DevtoolsPage page;
    ASSERT_TRUE(page.connect(*socket));
    const auto holds = [&](const QString& expression) {
        const auto value = page.evaluate(expression);
        return value && value->toBool();
    };
    ASSERT_TRUE(test::wait_until([&] { return holds("document.readyState === 'complete'"); }));
    // Each field takes the focus as a user's click would: the moment Qt's input method wakes up. A
    // step is done again, now and then, until the page shows its outcome, as a page whose script is
    // still starting may miss the first click.
    const auto step_until = [&](const QString& step, const QString& done) {
        QElapsedTimer since;
        return test::wait_until(
            [&] {
                if (holds(done))
                    return true;
                if (!since.isValid() || since.elapsed() > 3000) {
                    (void)page.evaluate(step);
                    since.start();
                }
                return false;
            },
            std::chrono::seconds(60));
    };
    ASSERT_TRUE(step_until("document.getElementById('userId').focus(); document.getElementById('userId').value = '" +
                               QString::fromStdString(account) +
                               "'; document.getElementById('continueBtn').click(); true",
                           "!document.getElementById('passwordStep').classList.contains('hidden')"))
        << log() << program.output();
    ASSERT_TRUE(
        step_until("document.getElementById('password').focus(); "
                   "document.getElementById('password').value = 'wayland-pw'; "
                   "document.getElementById('loginBtn').click(); true",
                   "!document.getElementById('successPanel').classList.contains('hidden')"))
        << log() << program.output();
    ASSERT_TRUE(test::wait_until([&] { return program.running() && !service.websockets().empty(); }))
        << log() << program.output();

    service.send_text(test::lifecycle_frame("open", ringing_call(4801)));
    const auto popup = test::wait_for_devtools_page(
        port, [](const test::DevtoolsTarget& target) { return test::popup_call_id(target.url) == "4801"; });
    EXPECT_TRUE(popup) << log() << program.output();
    EXPECT_TRUE(test::wait_until([&] { return log().find("FOCUS CHECK: call_id=4801 ") != std::string::npos; }))
        << log();
    EXPECT_TRUE(program.running()) << log() << program.output();

    const auto lines = log_messages(log());
    EXPECT_EQ(line_after_start(lines), "platform: wayland (chosen by the user: QT_QPA_PLATFORM)") << log();
    EXPECT_EQ(count_of(lines, "platform: the Wayland compositor offers no seat, so its input method stays off"), 1u)
        << log();
    EXPECT_EQ(count_of(lines, "platform: popup placement is left to the compositor"), 1u) << log();
    // Each facility of X is said to be missing once, however often it was asked for.
    EXPECT_EQ(count_of(lines, "PLATFORM: native window ids not available on Wayland"), 1u) << log();
    EXPECT_EQ(count_of(lines, "PLATFORM: focus reads not available on Wayland"), 1u) << log();
    EXPECT_EQ(count_of(lines, "PLATFORM: window state atoms not available on Wayland"), 1u) << log();
    EXPECT_EQ(count_of(lines, "PLATFORM: tray icon not available on Wayland"), 1u) << log();
    // Without readable ids the check cannot see a theft, and says which ids it had.
    EXPECT_NE(log().find("FOCUS CHECK: call_id=4801 preserved=true popup_stole_focus=false pre=0x0 post=0x0 popup=0x0"),
              std::string::npos)
        << log();

    program.kill();
    (void)QCoro::waitFor(vault.remove(account));
}

}  // namespace
}  // namespace quendal
