#include <gtest/gtest.h>

#include <algorithm>

#include <QJsonValue>
#include <QProcess>
#include <QString>

#include "tests/fake_service/call_frames.h"
#include "tests/support/call_road_program.h"
#include "tests/support/desktop_shell_session.h"
#include "tests/support/popup_view.h"
#include "tests/support/program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/x11_windows.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::DesktopShellSession;
using test::ShellWindow;
using Kind = DesktopShellSession::Kind;

constexpr char kHolderTitle[] = "quendal-working-window";

std::optional<ShellWindow> find(const std::vector<ShellWindow>& windows, auto&& wanted)
{
    const auto it = std::find_if(windows.begin(), windows.end(), wanted);
    return it == windows.end() ? std::nullopt : std::optional<ShellWindow>(*it);
}

std::string describe(const std::vector<ShellWindow>& windows)
{
    std::string text;
    for (const auto& w : windows)
        text += "\n  '" + w.title + "' pid=" + std::to_string(w.pid) + " " + std::to_string(w.width) + "x" +
                std::to_string(w.height) + "+" + std::to_string(w.x) + "+" + std::to_string(w.y) +
                " shown=" + std::to_string(w.shown) + " above=" + std::to_string(w.above) +
                " skip_taskbar=" + std::to_string(w.skip_taskbar) + " skip_pager=" + std::to_string(w.skip_pager) +
                " utility=" + std::to_string(w.utility) + " transient=" + std::to_string(w.transient) +
                " focused=" + std::to_string(w.focused) + " stacking=" + std::to_string(w.stacking);
    return text;
}

// Another program the user works in: a window that takes the keys typed into it and writes each one
// down (xev), active before the call rings.
class WorkingWindow {
public:
    bool start()
    {
        xev_.start("xev", {"-name", kHolderTitle, "-geometry", "500x300+200+200", "-event", "keyboard"});
        return xev_.waitForStarted(10000);
    }
    ~WorkingWindow()
    {
        xev_.kill();
        xev_.waitForFinished(10000);
    }
    // The keys it got, by their names ("q", "u", ...), in order.
    std::string typed()
    {
        output_ += QString::fromUtf8(xev_.readAllStandardOutput()).toStdString();
        std::string keys;
        for (std::size_t at = output_.find("KeyPress event"); at != std::string::npos;
             at = output_.find("KeyPress event", at + 1)) {
            const auto keysym = output_.find("keysym 0x", at);
            const auto name_start = output_.find(", ", keysym);
            const auto name_end = output_.find(')', name_start);
            if (keysym == std::string::npos || name_start == std::string::npos || name_end == std::string::npos)
                break;
            keys += output_.substr(name_start + 2, name_end - name_start - 2);
        }
        return keys;
    }

private:
    QProcess xev_;
    std::string output_;
};

std::string shell_name(Kind kind)
{
    return kind == Kind::GnomeShell ? "GnomeShell" : "KWin";
}

class DesktopShellsTest : public ::testing::TestWithParam<Kind> {};

// The call rings while the user works in another program and the program's lookup window is open (so
// the program has a window of its own besides the popup, and is not the active application): the
// popup is on the screen, in the first slot of its corner, above the working window, out of the
// taskbar and the pager, no utility window and no dependent of another; the working window keeps the
// focus and every key typed; and raising the working window again leaves the popup above it.
TEST_P(DesktopShellsTest, ARingingPopupShowsAboveTheWorkingProgramOutOfTheTaskbarWithoutTheFocus)
{
    const Kind kind = GetParam();
    if (const auto missing = DesktopShellSession::missing_prerequisite(kind))
        GTEST_SKIP() << *missing;
    DesktopShellSession session(kind);
    ASSERT_TRUE(session.start()) << session.log();
    auto extra_env = session.environment();
    extra_env["QUENDAL_TEST_TRAY_ENTRY"] = "search";
    test::CallRoadProgram road(
        "shells-" + shell_name(kind),
        {.settings = {{"popup_position", "bottom-right"}, {"ringtone_enabled", false}, {"wrap_up_seconds", 0}},
         .extra_env = extra_env});
    ASSERT_FALSE(road.missing_prerequisite()) << road.missing_prerequisite().value_or("");
    road.program().leave_platform_to_program();
    test::ScopedEnv env;
    env.set("DISPLAY", session.x_display());
    env.set("XAUTHORITY", session.x_authority());
    ASSERT_TRUE(road.start()) << road.diagnostics() << session.log();
    const qint64 pid = road.program().pid();
    std::vector<ShellWindow> windows;
    const auto look = [&] {
        windows = session.windows().value_or(std::vector<ShellWindow>{});
        return !windows.empty();
    };
    const auto lookup_shown = [&](const ShellWindow& w) {
        return w.pid == pid && w.width == 350 && w.height == 440 && w.shown;
    };
    ASSERT_TRUE(test::wait_until([&] { return look() && find(windows, lookup_shown); }, 60s))
        << "no lookup window" << describe(windows) << road.diagnostics();

    WorkingWindow working;
    ASSERT_TRUE(working.start());
    const auto holder = [](const ShellWindow& w) { return w.title == kHolderTitle; };
    ASSERT_TRUE(test::wait_until(
        [&] {
            if (!look())
                return false;
            const auto w = find(windows, holder);
            if (w && w->focused)
                return true;
            if (const auto id =
                    test::x_tool_output("xdotool", {"search", "--name", QStringLiteral("^%1$").arg(kHolderTitle)}))
                (void)test::x_tool_output("xdotool",
                                          {"windowactivate", QString::fromStdString(id->substr(0, id->find('\n')))});
            return false;
        },
        60s))
        << "the working window did not become active" << describe(windows) << session.log();

    road.service().send_text(test::lifecycle_frame("open", test::ringing_call(4801)));
    ASSERT_TRUE(road.wait_for_log_line("POPUP POOL REUSE: call_id=4801 ")) << road.diagnostics();
    auto popup = test::PopupView::open(road, "4801");
    ASSERT_TRUE(popup) << road.diagnostics();
    const test::Point slot0 = test::popup_slot("bottom-right", popup->screen_size(), 0);
    const auto popup_window = [&](const ShellWindow& w) { return w.pid == pid && w.width == 350 && w.height == 248; };
    // On the screen, in its slot: the shell has taken it and placed it as asked.
    EXPECT_TRUE(test::wait_until(
        [&] {
            const auto w = look() ? find(windows, popup_window) : std::nullopt;
            return w && w->shown && w->x == slot0.x && w->y == slot0.y;
        },
        60s))
        << "the popup is not shown in its slot (" << slot0.x << "," << slot0.y << ")" << describe(windows);
    ASSERT_TRUE(road.wait_for_log_line("FOCUS CHECK: call_id=4801 ")) << road.diagnostics();

    const auto check_stack = [&](const char* when) {
        ASSERT_TRUE(look()) << session.log();
        const auto shown_popup = find(windows, popup_window);
        const auto working_window = find(windows, holder);
        ASSERT_TRUE(shown_popup && working_window) << when << describe(windows);
        EXPECT_TRUE(shown_popup->shown) << when << describe(windows);
        EXPECT_TRUE(shown_popup->above) << when << describe(windows);
        EXPECT_TRUE(shown_popup->skip_taskbar) << when << describe(windows);
        EXPECT_FALSE(shown_popup->utility) << when << describe(windows);
        EXPECT_FALSE(shown_popup->transient) << when << describe(windows);
        EXPECT_FALSE(shown_popup->focused) << when << describe(windows);
        EXPECT_TRUE(working_window->focused) << when << ": the working window lost the focus" << describe(windows);
        EXPECT_GT(shown_popup->stacking, working_window->stacking) << when << describe(windows);
    };
    check_stack("ringing");
    if (kind == Kind::KWin) {
        const auto shown_popup = find(windows, popup_window);
        EXPECT_TRUE(shown_popup && shown_popup->skip_pager) << describe(windows);
    }

    // What the X server holds for it: mapped, not hidden, out of taskbars and pagers by its own states.
    std::optional<test::X11Window> x_window;
    for (auto& w : test::x11_windows_of(pid))
        if (w.viewable && w.width == 350 && w.height == 248)
            x_window = w;
    ASSERT_TRUE(x_window) << "no mapped popup on the X display";
    EXPECT_FALSE(x_window->has_state("_NET_WM_STATE_HIDDEN"));
    EXPECT_TRUE(x_window->has_state("_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(x_window->has_state("_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_TRUE(x_window->has_state("_NET_WM_STATE_ABOVE"));
    EXPECT_EQ(popup->evaluate("document.hasFocus()"), QJsonValue(false));

    // Keys typed now go to the working window, every one of them.
    ASSERT_TRUE(test::x_tool_output("xdotool", {"type", "--delay", "50", "quendal"}));
    EXPECT_TRUE(test::wait_until([&] { return working.typed() == "quendal"; }, 20s)) << working.typed();

    // The user raises the working window: the popup stays above it.
    const auto id = test::x_tool_output("xdotool", {"search", "--name", QStringLiteral("^%1$").arg(kHolderTitle)});
    ASSERT_TRUE(id && !id->empty());
    (void)test::x_tool_output("xdotool", {"windowraise", QString::fromStdString(id->substr(0, id->find('\n')))});
    (void)test::x_tool_output("xdotool", {"windowactivate", QString::fromStdString(id->substr(0, id->find('\n')))});
    check_stack("after the working window was raised");
}

INSTANTIATE_TEST_SUITE_P(Shells, DesktopShellsTest, ::testing::Values(Kind::GnomeShell, Kind::KWin),
                         [](const ::testing::TestParamInfo<Kind>& info) { return shell_name(info.param); });

}  // namespace
}  // namespace quendal
