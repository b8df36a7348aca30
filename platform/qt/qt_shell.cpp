#include "platform/qt/qt_shell.h"

#include <chrono>
#include <cmath>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWindow>

#include "context/application_context.h"
#include "platform/display_platform.h"
#include "platform/heap_release.h"
#include "platform/qt/page_bridge.h"
#include "platform/qt/page_scheme_handler.h"
#include "platform/qt/tray_menu_window.h"
#include "platform/qt/web_window.h"
#include "platform/qt/window_icon.h"

namespace quendal::platform {

namespace {

std::unexpected<std::string> no_window(const std::string& label)
{
    return std::unexpected("window not found: " + label);
}

std::unexpected<std::string> not_available(const std::string& facility)
{
    return std::unexpected(facility + " not available on Wayland");
}

// Long enough for the webview to finish taking down a closed window's page (its renderer frames and
// compositor surfaces go a moment after the page object), short enough to come well before the next
// call in most cases; each further window destroyed in the meantime moves it on.
constexpr std::chrono::milliseconds kHeapReleaseDelay{2000};

int rounded(double value)
{
    return static_cast<int>(std::lround(value));
}

QWebEngineProfile* make_profile(const std::string& web_data_dir, QObject* parent)
{
    if (web_data_dir.empty())
        return new QWebEngineProfile(parent);
    // Everything the webviews keep lives in one folder, so that removing it really clears them. A named
    // profile writes its first preferences to the application's standard data place
    // ("<data home>/<application name>/QtWebEngine/<name>") before it can be given its folder; while
    // it is made, the application's name points that place inside the folder, so that the engine
    // makes no folder of its own beside the program's.
    const QString dir = QString::fromStdString(web_data_dir);
    // The engine starts with the first profile and takes the application's name then (the sound
    // server shows it): a profile that keeps nothing starts it under the program's own name first.
    new QWebEngineProfile(parent);
    const QString data_home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString application = QCoreApplication::applicationName();
    if (!data_home.isEmpty() && dir.startsWith(data_home + QLatin1Char('/')) &&
        QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setApplicationName(dir.mid(data_home.size() + 1));
    auto* profile = new QWebEngineProfile(QStringLiteral("quendal"), parent);
    QCoreApplication::setApplicationName(application);
    profile->setPersistentStoragePath(dir);
    profile->setCachePath(dir + QStringLiteral("/Cache"));
    return profile;
}

// Flags that only the window system reads take effect when the window is shown again.
void apply_window_flag(WebWindow& widget, Qt::WindowType flag, bool on)
{
    if (widget.testAttribute(Qt::WA_WState_Created) && widget.windowFlags().testFlag(flag) == on)
        return;
    const bool was_visible = widget.on_screen();
    widget.setWindowFlag(flag, on);
    if (was_visible)
        widget.show();
}

// A plain top-level window, whatever it is for: a utility window (Qt::Tool) is transient for the
// program's group, and KWin hides those while another program is active. Taskbars are kept out by the
// window's own skip states.
Qt::WindowFlags window_flags(const WindowSpec& spec)
{
    Qt::WindowFlags flags = Qt::Window;
    if (!spec.decorations)
        flags |= Qt::FramelessWindowHint;
    if (spec.always_on_top)
        flags |= Qt::WindowStaysOnTopHint;
    if (spec.no_activate)
        flags |= Qt::WindowDoesNotAcceptFocus;
    return flags;
}

}  // namespace

QtShell::QtShell(const ApplicationContext& context, QtShellOptions options)
    : context_(context),
      capabilities_(context.settings),
      receiver_(std::make_unique<QObject>()),
      on_wayland_(is_wayland_platform(options.window_system.empty() ? QGuiApplication::platformName().toStdString()
                                                                    : options.window_system)),
      notice_(std::move(options.notice))
{
    tray_menu_window_places_file_ = std::move(options.tray_menu_window_places_file);
    profile_ = make_profile(options.web_data_dir, receiver_.get());
    scheme_handler_ =
        new PageSchemeHandler(options.assets ? std::move(*options.assets) : asset_source_of(context.assets),
                              context.settings, receiver_.get());
    profile_->installUrlSchemeHandler(kPageScheme, scheme_handler_);

    // A closed window's view and page are gone once the event loop has deleted them, but the heap
    // keeps the freed pages (a ringing popup's frames among them) until it is told to give them back.
    heap_release_.setSingleShot(true);
    heap_release_.setInterval(kHeapReleaseDelay);
    QObject::connect(&heap_release_, &QTimer::timeout, receiver_.get(), [] { (void)release_free_heap(); });
}

QtShell::~QtShell()
{
    // Pages go before the profile they were made on.
    for (auto& [label, window] : windows_)
        delete window.data();
    windows_.clear();
    delete reserve_.data();
    tray_menu_window_.reset();
    tray_.reset();
    tray_menu_.reset();
}

WebWindow* QtShell::window(const std::string& label) const
{
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.data();
}

bool QtShell::may_stay_on(const std::string& page_address) const
{
    return capabilities_.origin_of(page_address) != PageOrigin::Other;
}

WebWindow* QtShell::build_window(const std::string& label, const WindowSpec& spec)
{
    auto* page = new ShellPage(
        profile_, [this](const QUrl& url) { return may_stay_on(url.toString(QUrl::FullyEncoded).toStdString()); },
        nullptr);
    auto* window = new WebWindow(label, page);
    page->setParent(window);
    auto* bridge = new PageBridge(
        [this, window](const std::string& operation, nlohmann::json args, IpcReply reply) {
            handle_page_call(window->label(), operation, std::move(args), std::move(reply));
        },
        page);
    bridge->attach_to(page, label);
    window->set_bridge(bridge);
    // A reusable window is let go by the shell itself once closed.
    window->setAttribute(Qt::WA_DeleteOnClose, !spec.reusable);
    window->setWindowFlags(window_flags(spec));
    window->setWindowIcon(icon_from(context_.default_icon));

    QObject::connect(window, &WebWindow::moved, receiver_.get(), [this, window] {
        const std::string& moved = window->label();
        if (auto position = outer_position(moved))
            window->bridge()->deliver(kWindowMovedEvent, {{"x", position->x}, {"y", position->y}});
        for (const auto& handler : moved_handlers_)
            handler(moved);
    });
    QObject::connect(window, &WebWindow::closed, receiver_.get(), [this, window] { window_closed(window); });
    QObject::connect(window, &QObject::destroyed, receiver_.get(), [this] { heap_release_.start(); });
    if (spec.page_may_close)
        QObject::connect(page, &QWebEnginePage::windowCloseRequested, window, &QWidget::close);
    // A new document starts with no listener of its own.
    QObject::connect(page, &QWebEnginePage::loadStarted, bridge, &PageBridge::start_document);
    return window;
}

WebWindow* QtShell::take_reserve(const WindowSpec& spec)
{
    if (!spec.reusable || spec.visible || !reserve_ || reserve_flags_ != window_flags(spec) ||
        reserve_->skips_taskbar() != !spec.taskbar)
        return nullptr;
    WebWindow* window = reserve_.data();
    reserve_.clear();
    window->relabel(spec.label);
    window->bridge()->attach_to(window->shell_page(), spec.label);
    // A page of the window's last life may have let it take the focus, or the desktop minimised it.
    if (QWindow* handle = window->windowHandle())
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, spec.no_activate);
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    return window;
}

void QtShell::retire(WebWindow* window)
{
    if (reserve_) {
        window->deleteLater();
        return;
    }
    reserve_ = window;
    reserve_flags_ = window->windowFlags();
    // The call's page goes: no script, sound or timer of it runs on in the kept window.
    window->shell_page()->load_from_shell(QUrl(QStringLiteral("about:blank")));
    // It was closed while its page may still have been sending frames, which the compositor would go
    // on waiting for; and the next call should not wait for the window's drawing. A close hides the
    // window only after its close event, which brought it here.
    QTimer::singleShot(0, window, [window] { window->draw_off_screen(); });
}

ShellResult QtShell::create_window(const WindowSpec& spec)
{
    if (spec.label.empty())
        return std::unexpected(std::string("a window needs a label"));
    if (window(spec.label))
        return std::unexpected("a window with the label `" + spec.label + "` already exists");

    WebWindow* window = take_reserve(spec);
    if (!window)
        window = build_window(spec.label, spec);
    ShellPage* page = window->shell_page();
    windows_[spec.label] = window;
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !spec.autoplay);
    page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, spec.focused && !spec.no_activate);
    if (spec.no_activate || !spec.focused)
        window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowTitle(QString::fromStdString(spec.title));
    window->set_skip_taskbar(!spec.taskbar);

    const QSize size(rounded(spec.inner_size.width), rounded(spec.inner_size.height));
    window->fixed_size = !spec.resizable;
    if (window->fixed_size)
        window->setFixedSize(size);
    else
        window->resize(size);
    if (spec.min_inner_size)
        window->setMinimumSize(rounded(spec.min_inner_size->width), rounded(spec.min_inner_size->height));

    if (spec.position) {
        window->move(rounded(spec.position->x), rounded(spec.position->y));
    } else if (spec.center) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }

    page->load_from_shell(QUrl(QString::fromStdString(resolve_page_address(spec.page))));
    if (spec.visible) {
        window->show();
        if (spec.focused && !spec.no_activate)
            window->activate();
    } else if (spec.reusable) {
        window->draw_off_screen();
    }
    return {};
}

void QtShell::window_closed(WebWindow* window)
{
    const auto it = windows_.find(window->label());
    if (it == windows_.end() || it->second != window)
        return;
    const std::string label = window->label();
    windows_.erase(it);
    if (!window->testAttribute(Qt::WA_DeleteOnClose))
        retire(window);
    for (const auto& handler : closed_handlers_)
        handler(label);
}

bool QtShell::has_window(const std::string& label) const
{
    return window(label) != nullptr;
}

std::vector<std::string> QtShell::window_labels() const
{
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_)
        if (window)
            labels.push_back(label);
    return labels;
}

ShellResult QtShell::show(const std::string& label)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    w->show();
    return {};
}

ShellResult QtShell::hide(const std::string& label)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    w->hide();
    return {};
}

ShellResult QtShell::focus(const std::string& label)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    w->activate();
    return {};
}

ShellResult QtShell::unminimize(const std::string& label)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    return {};
}

ShellResult QtShell::close(const std::string& label)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    w->close();
    return {};
}

ShellResult QtShell::set_size(const std::string& label, LogicalSize size)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    const QSize wanted(rounded(size.width), rounded(size.height));
    if (w->fixed_size)
        w->setFixedSize(wanted);
    else
        w->resize(wanted);
    return {};
}

ShellResult QtShell::set_position(const std::string& label, LogicalPosition position)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    w->move(rounded(position.x), rounded(position.y));
    return {};
}

ShellResult QtShell::set_always_on_top(const std::string& label, bool on_top)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    if (!x11_facility("window state atoms"))
        return not_available("window state atoms");
    apply_window_flag(*w, Qt::WindowStaysOnTopHint, on_top);
    return {};
}

ShellResult QtShell::set_skip_taskbar(const std::string& label, bool skip)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    if (!x11_facility("window state atoms"))
        return not_available("window state atoms");
    w->set_skip_taskbar(skip);
    return {};
}

std::expected<bool, std::string> QtShell::is_visible(const std::string& label) const
{
    const WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    return w->on_screen();
}

std::expected<bool, std::string> QtShell::is_minimized(const std::string& label) const
{
    const WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    return w->isMinimized();
}

std::expected<PhysicalPosition, std::string> QtShell::outer_position(const std::string& label) const
{
    const WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    const double scale = w->devicePixelRatioF();
    const QPoint origin = w->frameGeometry().topLeft();
    return PhysicalPosition{rounded(origin.x() * scale), rounded(origin.y() * scale)};
}

std::expected<PhysicalSize, std::string> QtShell::inner_size(const std::string& label) const
{
    const WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    const double scale = w->devicePixelRatioF();
    return PhysicalSize{static_cast<unsigned>(rounded(w->width() * scale)),
                        static_cast<unsigned>(rounded(w->height() * scale))};
}

std::expected<double, std::string> QtShell::scale_factor(const std::string& label) const
{
    const WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    return w->devicePixelRatioF();
}

std::expected<std::string, std::string> QtShell::current_url(const std::string& label) const
{
    const WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    return w->shell_page()->url().toString(QUrl::FullyEncoded).toStdString();
}

ShellResult QtShell::navigate(const std::string& label, const std::string& page)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    w->shell_page()->load_from_shell(QUrl(QString::fromStdString(resolve_page_address(page))));
    return {};
}

bool QtShell::is_loading(const std::string& label) const
{
    const WebWindow* w = window(label);
    return w && (w->shell_page()->shell_load_pending() || w->shell_page()->isLoading());
}

bool QtShell::has_drawn_page(const std::string& label) const
{
    const WebWindow* w = window(label);
    return !w || !w->on_screen() || (!is_loading(label) && w->drawn_since_load());
}

ShellResult QtShell::evaluate_script(const std::string& label, const std::string& script)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    w->shell_page()->runJavaScript(QString::fromStdString(script));
    return {};
}

std::uint64_t QtShell::native_handle(const std::string& label) const
{
    // A Wayland surface has no id that another program could name.
    if (!x11_facility("native window ids"))
        return 0;
    const WebWindow* w = window(label);
    // A window that was never shown has no window-system window yet, and reading the handle must not
    // make one.
    const QWindow* handle = w ? w->windowHandle() : nullptr;
    return handle ? static_cast<std::uint64_t>(handle->winId()) : 0;
}

std::uint64_t QtShell::foreground_window() const
{
    if (!x11_facility("focus reads"))
        return 0;
    // Only our own windows can be seen from here; the focus elsewhere on the desktop reads as none.
    const QWindow* focused = QGuiApplication::focusWindow();
    return focused ? static_cast<std::uint64_t>(focused->winId()) : 0;
}

bool QtShell::x11_facility(const std::string& facility) const
{
    if (!on_wayland_)
        return true;
    if (noticed_.insert(facility).second && notice_)
        notice_("PLATFORM: " + facility + " not available on Wayland");
    return false;
}

void QtShell::on_window_moved(std::function<void(const std::string&)> handler)
{
    moved_handlers_.push_back(std::move(handler));
}

void QtShell::on_window_closed(std::function<void(const std::string&)> handler)
{
    closed_handlers_.push_back(std::move(handler));
}

ShellResult QtShell::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload)
{
    WebWindow* w = window(label);
    if (!w)
        return no_window(label);
    w->bridge()->deliver(event, payload);
    return {};
}

bool QtShell::listens_to(const std::string& label, const std::string& event) const
{
    const WebWindow* w = window(label);
    return w && w->bridge()->listens(event);
}

void QtShell::set_ipc_handler(IpcHandler handler)
{
    ipc_handler_ = std::move(handler);
}

}  // namespace quendal::platform
