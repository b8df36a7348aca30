#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWindow>

#include "app/auxiliary_windows.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/qt/page_bridge.h"
#include "platform/qt/web_window.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tests/webview/shell_harness.h"

namespace quendal {
namespace {

using test::ShellHarness;
using test::window_spec;

// Stands in for the desktop's mail program: records each address the desktop's handler gets.
class MailProgram : public QObject {
    Q_OBJECT
public:
    MailProgram() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open"); }
    ~MailProgram() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    std::vector<std::string> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url.toString(QUrl::FullyEncoded).toStdString()); }
};

// A popup window as the pool asks for one: kept after its close to serve the next.
platform::WindowSpec kept_popup_spec(const std::string& label, bool visible)
{
    auto s = window_spec(label, "probe.html");
    s.no_activate = true;
    s.always_on_top = true;
    s.decorations = false;
    s.taskbar = false;
    s.visible = visible;
    s.reusable = true;
    return s;
}

TEST(ShellWindowsTest, WindowsCarryTheFlagsOfTheirSpecs)
{
    ShellHarness h;
    const auto warmup_spec = warmup_window_spec();
    ASSERT_TRUE(h.shell().create_window(warmup_spec));
    auto* warmup = h.shell().window("warmup");
    ASSERT_TRUE(warmup);
    EXPECT_FALSE(warmup->isVisible());
    EXPECT_TRUE(warmup->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Out of the taskbar by its own skip states: a utility window is hidden by KWin while another
    // program is active.
    EXPECT_FALSE(warmup->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(warmup->skips_taskbar());
    EXPECT_TRUE(warmup->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(warmup->pos(),
              QPoint(static_cast<int>(warmup_spec.position->x), static_cast<int>(warmup_spec.position->y)));
    EXPECT_EQ(warmup->size(),
              QSize(static_cast<int>(warmup_spec.inner_size.width), static_cast<int>(warmup_spec.inner_size.height)));
    EXPECT_EQ(warmup->minimumSize(), warmup->maximumSize());
    // A hidden window still loads its page: that is the point of the warm-up.
    EXPECT_TRUE(h.wait_loaded("warmup"));

    const auto about_spec = about_window_spec();
    ASSERT_TRUE(h.shell().create_window(about_spec));
    auto* about = h.shell().window("about");
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QString::fromStdString(about_spec.title));
    EXPECT_EQ(about->size(),
              QSize(static_cast<int>(about_spec.inner_size.width), static_cast<int>(about_spec.inner_size.height)));
    EXPECT_EQ(about->minimumSize(), about->maximumSize());
    EXPECT_FALSE(about->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(about->windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(about->skips_taskbar());

    auto popup = window_spec("popup-1", "probe.html");
    popup.no_activate = true;
    popup.always_on_top = true;
    popup.decorations = false;
    popup.min_inner_size = platform::LogicalSize{200, 100};
    ASSERT_TRUE(h.shell().create_window(popup));
    auto* w = h.shell().window("popup-1");
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(w->minimumSize(), QSize(200, 100));

    ASSERT_TRUE(h.shell().set_always_on_top("popup-1", false));
    ASSERT_TRUE(h.shell().set_skip_taskbar("popup-1", true));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(w->skips_taskbar());
    EXPECT_TRUE(w->isVisible());

    // One label, one window.
    EXPECT_FALSE(h.shell().create_window(about_window_spec()));
    EXPECT_EQ(h.shell().window_labels(), (std::vector<std::string>{"about", "popup-1", "warmup"}));
}

// The focus check after a popup is shown compares these handles: the focused window reads as ours,
// the popup's own handle is a real one, and showing a no-activate popup never gives it the focus.
// Other programs on the same display may take the focus at any time, so the focused window asks
// again until it has it, and the popup is only watched for never getting it.
TEST(ShellWindowsTest, ANoActivatePopupNeverTakesTheFocusWhenShown)
{
    if (QGuiApplication::platformName() == "offscreen")
        GTEST_SKIP() << "the offscreen platform activates every window it shows; run under a real X display";
    ShellHarness h;
    EXPECT_EQ(h.shell().native_handle("nowhere"), 0u);
    ASSERT_TRUE(h.open(window_spec("search", "probe.html")));
    const std::uint64_t search = h.shell().native_handle("search");
    ASSERT_NE(search, 0u);
    ASSERT_TRUE(test::wait_until(
        [&] {
            if (h.shell().foreground_window() == search)
                return true;
            (void)h.shell().focus("search");
            return false;
        },
        std::chrono::seconds(60)))
        << "a focused window never held the focus";

    auto popup = window_spec("popup-7", "probe.html");
    popup.no_activate = true;
    popup.focused = false;
    popup.always_on_top = true;
    ASSERT_TRUE(h.open(popup));
    const std::uint64_t shown = h.shell().native_handle("popup-7");
    EXPECT_NE(shown, 0u);
    EXPECT_NE(shown, search);
    // Give the window system every chance to move the focus to the popup before looking.
    EXPECT_FALSE(test::wait_until([&] { return h.shell().foreground_window() == shown; }, std::chrono::seconds(1)));
}

TEST(ShellWindowsTest, ClosingAWindowTellsTheHandlersOnceAndForgetsIt)
{
    ShellHarness h;
    std::vector<std::string> closed;
    h.shell().on_window_closed([&](const std::string& label) { closed.push_back(label); });
    ASSERT_TRUE(h.open(window_spec("search", "probe.html")));
    ASSERT_TRUE(h.shell().hide("search"));
    EXPECT_FALSE(*h.shell().is_visible("search"));
    ASSERT_TRUE(h.shell().show("search"));
    EXPECT_TRUE(*h.shell().is_visible("search"));
    ASSERT_TRUE(h.shell().close("search"));
    EXPECT_TRUE(test::wait_until([&] { return !h.shell().has_window("search"); }));
    EXPECT_EQ(closed, std::vector<std::string>{"search"});
    EXPECT_FALSE(h.shell().close("search"));
    EXPECT_FALSE(h.shell().is_visible("search"));
    // The label is free again.
    EXPECT_TRUE(h.shell().create_window(window_spec("search", "probe.html")));
}

// A closed popup window is kept out of sight on an empty page and serves the next hidden window of
// its kind under that window's label; the page inside speaks for the new label only, and a second
// closed window is let go.
TEST(ShellWindowsTest, AClosedReusableWindowServesTheNextHiddenOneUnderItsLabel)
{
    ShellHarness h;
    std::vector<std::string> closed;
    h.shell().on_window_closed([&](const std::string& label) { closed.push_back(label); });
    const auto spec = kept_popup_spec;
    ASSERT_TRUE(h.open(spec("popup-pool-0", true)));
    ASSERT_TRUE(h.open(spec("popup-9", true)));
    QPointer<platform::WebWindow> first = h.shell().window("popup-pool-0");
    QPointer<platform::WebWindow> second = h.shell().window("popup-9");

    ASSERT_TRUE(h.shell().close("popup-pool-0"));
    ASSERT_TRUE(h.shell().close("popup-9"));
    EXPECT_EQ(closed, (std::vector<std::string>{"popup-pool-0", "popup-9"}));
    EXPECT_TRUE(h.shell().window_labels().empty());
    EXPECT_FALSE(h.shell().has_window("popup-pool-0"));
    // One window is kept; the other goes.
    EXPECT_TRUE(test::wait_until([&] { return !second; }));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->on_screen());
    EXPECT_TRUE(test::wait_until([&] { return first->shell_page()->url() == QUrl("about:blank"); }));

    // A visible window or one of another kind is built anew.
    auto other = window_spec("search", "probe.html");
    other.visible = false;
    ASSERT_TRUE(h.open(other));
    EXPECT_NE(h.shell().window("search"), first.data());

    // The load the shell asked for counts from the asking, before the webview has begun it.
    ASSERT_TRUE(h.shell().create_window(spec("popup-pool-1", false)));
    EXPECT_TRUE(h.shell().is_loading("popup-pool-1"));
    ASSERT_TRUE(h.wait_loaded("popup-pool-1"));
    EXPECT_FALSE(h.shell().is_loading("popup-pool-1"));
    EXPECT_EQ(h.shell().window("popup-pool-1"), first.data());
    EXPECT_EQ(first->label(), "popup-pool-1");
    EXPECT_EQ(h.eval("popup-pool-1", "window.quendal.window.label").toString(), "popup-pool-1");
    EXPECT_EQ(h.eval("popup-pool-1", "window.quendal.invoke('echo', {n: 1}).then(() => 'answered')").toString(),
              "answered");
    ASSERT_FALSE(h.requests.empty());
    EXPECT_EQ(h.requests.back().window_label, "popup-pool-1");

    // Taken again, it is an ordinary window of its new label.
    ASSERT_TRUE(h.shell().show("popup-pool-1"));
    EXPECT_TRUE(*h.shell().is_visible("popup-pool-1"));
    ASSERT_TRUE(h.shell().close("popup-pool-1"));
    EXPECT_EQ(closed.back(), "popup-pool-1");
}

// A kept window that was never drawn is drawn once while its page loads, where nobody sees it, so that
// a call does not wait for its first drawing: it never reaches the desktop, counts as hidden, and is
// hidden again after the load; shown later, or while it is being drawn, it is on the desktop and stays.
TEST(ShellWindowsTest, AHiddenReusableWindowIsDrawnOffScreenAndShownOnlyWhenAsked)
{
    ShellHarness h;
    const auto standby_spec = [](const std::string& label) { return kept_popup_spec(label, false); };
    ASSERT_TRUE(h.shell().create_window(standby_spec("popup-pool-0")));
    platform::WebWindow* standby = h.shell().window("popup-pool-0");
    QWindow* handle = standby->windowHandle();
    ASSERT_TRUE(handle) << "the window was not drawn before its first show";
    bool reached_desktop = false;
    // Destroyed before the flag, so that the windows hiding at the end of the test reach no dead variable.
    QObject listening;
    QObject::connect(handle, &QWindow::visibleChanged, &listening, [&](bool visible) { reached_desktop |= visible; });
    EXPECT_FALSE(*h.shell().is_visible("popup-pool-0"));
    ASSERT_TRUE(h.wait_loaded("popup-pool-0"));
    EXPECT_TRUE(test::wait_until([&] { return standby->isHidden(); }));
    EXPECT_FALSE(reached_desktop);
    EXPECT_FALSE(handle->isExposed());

    ASSERT_TRUE(h.shell().show("popup-pool-0"));
    EXPECT_TRUE(test::wait_until([&] { return handle->isExposed(); }));
    EXPECT_TRUE(*h.shell().is_visible("popup-pool-0"));

    // Shown before its page has loaded: the end of the drawing must not hide it.
    ASSERT_TRUE(h.shell().create_window(standby_spec("popup-pool-1")));
    ASSERT_TRUE(h.shell().show("popup-pool-1"));
    platform::WebWindow* shown = h.shell().window("popup-pool-1");
    ASSERT_TRUE(h.wait_loaded("popup-pool-1"));
    EXPECT_TRUE(test::wait_until([&] { return shown->windowHandle()->isExposed(); }));
    EXPECT_FALSE(test::wait_until([&] { return !shown->isVisible(); }, std::chrono::milliseconds(1000)));
    EXPECT_TRUE(*h.shell().is_visible("popup-pool-1"));
}

// Whether a window's loaded page has reached the screen: a window on the desktop answers no from the
// asking of a load until it has drawn the loaded page; a hidden one has nothing to wait for.
TEST(ShellWindowsTest, AWindowOnTheDesktopTellsWhenItHasDrawnItsLoadedPage)
{
    ShellHarness h;
    ASSERT_TRUE(h.shell().create_window(kept_popup_spec("popup-pool-0", false)));
    EXPECT_TRUE(h.shell().has_drawn_page("popup-pool-0"));
    ASSERT_TRUE(h.wait_loaded("popup-pool-0"));
    EXPECT_TRUE(h.shell().has_drawn_page("popup-pool-0"));

    ASSERT_TRUE(h.shell().show("popup-pool-0"));
    // The next page of a window that has drawn its page is not drawn before it has loaded.
    for (const char* page : {"probe.html?call=1", "probe.html?call=2"}) {
        ASSERT_TRUE(h.shell().navigate("popup-pool-0", page));
        EXPECT_FALSE(h.shell().has_drawn_page("popup-pool-0")) << page;
        EXPECT_TRUE(test::wait_until([&] { return h.shell().has_drawn_page("popup-pool-0"); })) << page;
        EXPECT_FALSE(h.shell().is_loading("popup-pool-0")) << page;
    }
    EXPECT_TRUE(h.shell().has_drawn_page("no-such-window"));
}

// A closed kept window is drawn off screen once more while its page is emptied, then hidden page first;
// it never comes back to the desktop on its own, and the next call that shows it shows a live page.
TEST(ShellWindowsTest, AClosedKeptWindowIsHiddenOffScreenAndItsPageLivesAgainWhenShown)
{
    ShellHarness h;
    ASSERT_TRUE(h.open(kept_popup_spec("popup-pool-0", true)));
    QPointer<platform::WebWindow> kept = h.shell().window("popup-pool-0");
    QWindow* handle = kept->windowHandle();
    ASSERT_TRUE(test::wait_until([&] { return handle->isExposed(); }));

    bool back_on_desktop = false;
    std::vector<bool> page_visible;
    // Destroyed before the records, so that the windows hiding at the end of the test reach neither.
    QObject listening;
    QObject::connect(handle, &QWindow::visibleChanged, &listening, [&](bool visible) { back_on_desktop |= visible; });
    QObject::connect(kept->page(), &QWebEnginePage::visibleChanged, &listening,
                     [&](bool visible) { page_visible.push_back(visible); });
    ASSERT_TRUE(h.shell().close("popup-pool-0"));
    EXPECT_TRUE(test::wait_until([&] { return !handle->isExposed(); }));
    EXPECT_TRUE(test::wait_until([&] {
        return page_visible == std::vector{false, true, false};
    })) << "the closed window was not drawn off screen and hidden page first";
    EXPECT_TRUE(test::wait_until([&] { return kept->isHidden(); }));
    EXPECT_FALSE(back_on_desktop);
    EXPECT_FALSE(handle->isExposed());

    ASSERT_TRUE(h.shell().create_window(kept_popup_spec("popup-3", false)));
    ASSERT_EQ(h.shell().window("popup-3"), kept.data());
    EXPECT_FALSE(*h.shell().is_visible("popup-3"));
    ASSERT_TRUE(h.wait_loaded("popup-3"));
    ASSERT_TRUE(h.shell().show("popup-3"));
    EXPECT_TRUE(test::wait_until([&] { return handle->isExposed(); }));
    EXPECT_TRUE(kept->page()->isVisible());
    EXPECT_TRUE(*h.shell().is_visible("popup-3"));
}

// A closed window gives back everything it held: the view, its page, the page's bridge and channel go,
// shown or hidden, and the windows still open keep theirs.
TEST(ShellWindowsTest, ClosingAWindowDestroysItsViewPageBridgeAndChannel)
{
    ShellHarness h;
    struct Held {
        QPointer<platform::WebWindow> view;
        QPointer<platform::ShellPage> page;
        QPointer<platform::PageBridge> bridge;
        QPointer<QWebChannel> channel;
        bool gone() const { return !view && !page && !bridge && !channel; }
        std::string left() const
        {
            return std::string(view ? " view" : "") + (page ? " page" : "") + (bridge ? " bridge" : "") +
                   (channel ? " channel" : "");
        }
    };
    const auto held = [&](const std::string& label) {
        platform::WebWindow* view = h.shell().window(label);
        return Held{view, view->shell_page(), view->bridge(), view->shell_page()->webChannel()};
    };
    auto shown = window_spec("popup-1", "probe.html");
    shown.visible = true;
    auto hidden = window_spec("popup-pool-2", "probe.html");
    hidden.visible = false;
    ASSERT_TRUE(h.open(shown));
    ASSERT_TRUE(h.open(hidden));
    ASSERT_TRUE(h.open(window_spec("search", "probe.html")));
    const Held first = held("popup-1");
    const Held second = held("popup-pool-2");
    const Held staying = held("search");
    ASSERT_TRUE(first.view && first.page && first.bridge && first.channel);

    // Closed from the event loop, as the program closes them (a deletion asked for outside of it would
    // wait for a loop that the test never enters).
    for (const char* label : {"popup-1", "popup-pool-2"})
        QMetaObject::invokeMethod(
            qApp, [&h, label] { EXPECT_TRUE(h.shell().close(label)); }, Qt::QueuedConnection);
    EXPECT_TRUE(test::wait_until([&] { return first.gone() && second.gone(); }))
        << "shown: " << first.left() << "; hidden: " << second.left();
    EXPECT_EQ(h.shell().window_labels(), std::vector<std::string>{"search"});
    EXPECT_FALSE(staying.gone());
    EXPECT_EQ(h.eval("search", "1 + 1"), QVariant(2));
}

TEST(ShellWindowsTest, MovingAWindowTellsTheHandlers)
{
    ShellHarness h;
    std::vector<std::string> moved;
    h.shell().on_window_moved([&](const std::string& label) { moved.push_back(label); });
    ASSERT_TRUE(h.open(window_spec("popup-2", "probe.html")));
    ASSERT_TRUE(h.shell().set_position("popup-2", platform::LogicalPosition{123, 45}));
    EXPECT_TRUE(test::wait_until([&] { return !moved.empty(); }));
    EXPECT_EQ(moved.back(), "popup-2");
    const auto at = h.shell().outer_position("popup-2");
    ASSERT_TRUE(at);
    const double scale = *h.shell().scale_factor("popup-2");
    EXPECT_EQ(at->x, static_cast<int>(123 * scale));
    EXPECT_EQ(at->y, static_cast<int>(45 * scale));
}

TEST(ShellWindowsTest, AutostartWritesAndRemovesTheDesktopEntry)
{
    QTemporaryDir config;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", config.path().toStdString().c_str(), 1);
    {
        ShellHarness h;
        EXPECT_FALSE(*h.shell().autostart_enabled());
        ASSERT_TRUE(h.shell().set_autostart(true));
        EXPECT_TRUE(*h.shell().autostart_enabled());
        const std::string entry = test::read_file(platform::autostart_entry_path());
        EXPECT_EQ(entry, platform::autostart_entry_text(QCoreApplication::applicationFilePath().toStdString()));
        ASSERT_TRUE(h.shell().set_autostart(false));
        EXPECT_FALSE(*h.shell().autostart_enabled());
        EXPECT_TRUE(h.shell().set_autostart(false));
    }
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(ShellWindowsTest, ATrayWithoutATrayHostIsNoError)
{
    ShellHarness h;
    int activated = 0;
    std::vector<platform::TrayMenuEntry> menu{
        platform::TrayMenuEntry{
            .id = "about", .text = "About", .separator = false, .on_activated = [&] { ++activated; }},
        platform::TrayMenuEntry{.id = "sep", .text = "", .separator = true, .on_activated = nullptr},
    };
    EXPECT_TRUE(h.shell().set_tray("com.halverin.quendal.tray", "Quendal", menu, [] {}));
    EXPECT_TRUE(h.shell().set_tray_tooltip("Quendal - signed in"));
    EXPECT_TRUE(h.shell().set_tray_menu(menu));
}

// On Wayland the facilities only X has answer "not available" (a handle of 0, an error for the window
// state flags, no tray icon without a tray host) and each is said once, however often it is asked for;
// the menu behind the tray stays usable. The same shell on X says nothing and keeps every facility.
TEST(ShellWindowsTest, OnWaylandTheFacilitiesOfXAnswerNotAvailableAndSaySoOnceEach)
{
    std::vector<std::string> notices;
    ShellHarness h("wayland", [&](const std::string& line) { notices.push_back(line); });
    auto popup = window_spec("popup-7", "probe.html");
    popup.no_activate = true;
    popup.focused = false;
    ASSERT_TRUE(h.open(popup));
    int activated = 0;
    std::vector<platform::TrayMenuEntry> menu{platform::TrayMenuEntry{
        .id = "about", .text = "About", .separator = false, .on_activated = [&] { ++activated; }}};
    const bool tray_host = QSystemTrayIcon::isSystemTrayAvailable();

    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(h.shell().native_handle("popup-7"), 0u);
        EXPECT_EQ(h.shell().foreground_window(), 0u);
        const auto on_top = h.shell().set_always_on_top("popup-7", true);
        ASSERT_FALSE(on_top);
        EXPECT_EQ(on_top.error(), "window state atoms not available on Wayland");
        const auto taskbar = h.shell().set_skip_taskbar("popup-7", true);
        ASSERT_FALSE(taskbar);
        EXPECT_EQ(taskbar.error(), "window state atoms not available on Wayland");
        EXPECT_TRUE(h.shell().set_tray("com.halverin.quendal.tray", "Quendal", menu, [] {}));
        EXPECT_TRUE(h.shell().set_tray_menu(menu));
        if (!tray_host) {
            EXPECT_EQ(h.shell().set_tray_tooltip("Quendal - signed in").error(), "tray icon not available on Wayland");
        }
    }
    // A window that does not exist is still named as such.
    EXPECT_EQ(h.shell().set_always_on_top("nowhere", true).error(), "window not found: nowhere");

    std::vector<std::string> expected{"PLATFORM: native window ids not available on Wayland",
                                      "PLATFORM: focus reads not available on Wayland",
                                      "PLATFORM: window state atoms not available on Wayland"};
    if (!tray_host)
        expected.push_back("PLATFORM: tray icon not available on Wayland");
    EXPECT_EQ(notices, expected);

    // The tray's menu is there and works all the same.
    bool chosen = false;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* tray_menu = qobject_cast<QMenu*>(widget))
            if (auto* action = tray_menu->findChild<QAction*>("about")) {
                action->trigger();
                chosen = true;
            }
    EXPECT_TRUE(chosen);
    EXPECT_EQ(activated, 1);
}

TEST(ShellWindowsTest, OnXTheFacilitiesOfXStayAndNothingIsSaid)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a real X display";
    std::vector<std::string> notices;
    ShellHarness h("xcb", [&](const std::string& line) { notices.push_back(line); });
    auto popup = window_spec("popup-7", "probe.html");
    popup.no_activate = true;
    popup.focused = false;
    ASSERT_TRUE(h.open(popup));
    EXPECT_NE(h.shell().native_handle("popup-7"), 0u);
    (void)h.shell().foreground_window();
    EXPECT_TRUE(h.shell().set_always_on_top("popup-7", true));
    EXPECT_TRUE(h.shell().set_skip_taskbar("popup-7", true));
    EXPECT_TRUE(h.shell().set_tray("com.halverin.quendal.tray", "Quendal", {}, [] {}));
    EXPECT_TRUE(h.shell().set_tray_tooltip("Quendal - signed in"));
    EXPECT_EQ(notices, std::vector<std::string>{});
}

// What xprop reads of one of our windows: each property's line, "" when it cannot be read.
QString x_properties_of(std::uint64_t window, const QStringList& properties)
{
    QProcess xprop;
    xprop.start("xprop", QStringList{"-id", QString::number(window)} + properties);
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return {};
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

// A popup kept out of the taskbar is a plain top-level window that no window manager takes for a
// dependent of another: not a utility window, not transient for the program's group. Its skip states
// are its own, on every showing: the first, one after a hide (when a window manager drops a hidden
// window's states) and one after its stacking flag changed; and a popup that asks to be in the
// taskbar again loses them.
TEST(ShellWindowsTest, APopupOutOfTheTaskbarIsAPlainWindowThatCarriesItsOwnSkipStates)
{
    if (QGuiApplication::platformName() != "xcb" || QStandardPaths::findExecutable("xprop").isEmpty())
        GTEST_SKIP() << "needs a real X display and xprop";
    ShellHarness h;
    ASSERT_TRUE(h.shell().create_window(kept_popup_spec("popup-pool-0", false)));
    ASSERT_TRUE(h.wait_loaded("popup-pool-0"));
    const QStringList wanted{"_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR", "_NET_WM_STATE"};
    const auto shown_states = [&](const std::string& label) {
        QString properties;
        const bool read = test::wait_until([&] {
            properties = x_properties_of(h.shell().native_handle(label), wanted);
            return h.shell().window(label)->windowHandle()->isExposed() && properties.contains("_NET_WM_STATE(ATOM)");
        });
        return read ? properties : QStringLiteral("not shown: ") + properties;
    };
    const auto expect_plain_and_skipped = [&](const QString& properties, const char* when) {
        EXPECT_FALSE(properties.contains("_NET_WM_WINDOW_TYPE_UTILITY")) << when << ": " << properties.toStdString();
        EXPECT_TRUE(properties.contains("WM_TRANSIENT_FOR:  not found")) << when << ": " << properties.toStdString();
        EXPECT_TRUE(properties.contains("_NET_WM_STATE_SKIP_TASKBAR")) << when << ": " << properties.toStdString();
        EXPECT_TRUE(properties.contains("_NET_WM_STATE_SKIP_PAGER")) << when << ": " << properties.toStdString();
    };

    ASSERT_TRUE(h.shell().show("popup-pool-0"));
    const QString first = shown_states("popup-pool-0");
    expect_plain_and_skipped(first, "first showing");
    EXPECT_TRUE(first.contains("_NET_WM_STATE_ABOVE")) << first.toStdString();

    ASSERT_TRUE(h.shell().hide("popup-pool-0"));
    ASSERT_TRUE(test::wait_until([&] { return !h.shell().window("popup-pool-0")->windowHandle()->isExposed(); }));
    ASSERT_TRUE(h.shell().show("popup-pool-0"));
    expect_plain_and_skipped(shown_states("popup-pool-0"), "shown again");

    ASSERT_TRUE(h.shell().set_always_on_top("popup-pool-0", false));
    expect_plain_and_skipped(shown_states("popup-pool-0"), "after the stacking flag changed");

    // In the taskbar again, from its next showing.
    ASSERT_TRUE(h.shell().hide("popup-pool-0"));
    ASSERT_TRUE(h.shell().set_skip_taskbar("popup-pool-0", false));
    ASSERT_TRUE(h.shell().show("popup-pool-0"));
    QString listed;
    EXPECT_TRUE(test::wait_until([&] {
        listed = x_properties_of(h.shell().native_handle("popup-pool-0"), wanted);
        return h.shell().window("popup-pool-0")->windowHandle()->isExposed() && !listed.contains("SKIP_TASKBAR") &&
               !listed.contains("SKIP_PAGER");
    })) << listed.toStdString();

    // A window of the program's own that belongs in the taskbar writes no state of its own.
    ASSERT_TRUE(h.shell().create_window(about_window_spec()));
    ASSERT_TRUE(test::wait_until([&] { return h.shell().window("about")->windowHandle()->isExposed(); }));
    const QString about = x_properties_of(h.shell().native_handle("about"), wanted);
    EXPECT_FALSE(about.contains("SKIP_TASKBAR")) << about.toStdString();
    EXPECT_FALSE(about.contains("_NET_WM_WINDOW_TYPE_UTILITY")) << about.toStdString();
}

TEST(ShellWindowsTest, OnlyWebMailAndTelephoneAddressesReachTheDesktop)
{
    ShellHarness h;
    EXPECT_EQ(h.shell().open_with_default_handler("file:///etc/passwd").error(), "this address cannot be opened");
    EXPECT_FALSE(h.shell().open_with_default_handler("/usr/bin/xterm"));
    ASSERT_TRUE(h.open(window_spec("about", "probe.html")));
    EXPECT_EQ(h.eval("about", "window.quendal.shell.open('file:///etc/passwd')").toString(),
              "rejected: this address cannot be opened");
}

// A mail link opened with the desktop's handler gets the same rebuild as on every other road: a field
// that would attach a local file never reaches the mail program.
TEST(ShellWindowsTest, AMailLinkReachesTheMailProgramRebuilt)
{
    ShellHarness h;
    MailProgram mail;
    ASSERT_TRUE(h.shell().open_with_default_handler("mailto:x@y?attach=/home/u/.ssh/id_rsa&subject=Hi"));
    ASSERT_TRUE(h.open(window_spec("about", "probe.html")));
    EXPECT_EQ(h.eval("about", "window.quendal.shell.open('mailto:x@y?Attachment=~/.ssh/id_rsa').then(() => 'opened')")
                  .toString(),
              "opened");
    EXPECT_EQ(mail.opened, (std::vector<std::string>{"mailto:x@y?subject=Hi", "mailto:x@y"}));
}

}  // namespace
}  // namespace quendal

#include "shell_windows_test.moc"
