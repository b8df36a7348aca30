#include "platform/qt/qt_shell.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "context/application_context.h"

namespace quendal::platform {

namespace {

std::unexpected<std::string> no_window(const std::string& label)
{
    return std::unexpected("window not found: " + label);
}

Monitor to_monitor(const QScreen* screen, bool primary)
{
    const double scale = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    return Monitor{
        .name = screen->name().toStdString(),
        .position = {static_cast<int>(g.x() * scale), static_cast<int>(g.y() * scale)},
        .size = {static_cast<unsigned>(g.width() * scale), static_cast<unsigned>(g.height() * scale)},
        .scale_factor = scale,
        .primary = primary,
    };
}

}  // namespace

void register_page_scheme() {}

QtShell::QtShell(const ApplicationContext& context) : context_(context) {}

QtShell::~QtShell() = default;

ShellResult QtShell::create_window(const WindowSpec& spec)
{
    return std::unexpected("windows are not available: " + spec.label);
}
bool QtShell::has_window(const std::string&) const
{
    return false;
}
std::vector<std::string> QtShell::window_labels() const
{
    return {};
}
ShellResult QtShell::show(const std::string& label)
{
    return no_window(label);
}
ShellResult QtShell::hide(const std::string& label)
{
    return no_window(label);
}
ShellResult QtShell::focus(const std::string& label)
{
    return no_window(label);
}
ShellResult QtShell::unminimize(const std::string& label)
{
    return no_window(label);
}
ShellResult QtShell::close(const std::string& label)
{
    return no_window(label);
}
ShellResult QtShell::set_size(const std::string& label, LogicalSize)
{
    return no_window(label);
}
ShellResult QtShell::set_position(const std::string& label, LogicalPosition)
{
    return no_window(label);
}
ShellResult QtShell::set_always_on_top(const std::string& label, bool)
{
    return no_window(label);
}
ShellResult QtShell::set_skip_taskbar(const std::string& label, bool)
{
    return no_window(label);
}
std::expected<bool, std::string> QtShell::is_visible(const std::string& label) const
{
    return no_window(label);
}
std::expected<bool, std::string> QtShell::is_minimized(const std::string& label) const
{
    return no_window(label);
}
std::expected<PhysicalPosition, std::string> QtShell::outer_position(const std::string& label) const
{
    return no_window(label);
}
std::expected<PhysicalSize, std::string> QtShell::inner_size(const std::string& label) const
{
    return no_window(label);
}
std::expected<double, std::string> QtShell::scale_factor(const std::string& label) const
{
    return no_window(label);
}
std::expected<std::string, std::string> QtShell::current_url(const std::string& label) const
{
    return no_window(label);
}
ShellResult QtShell::navigate(const std::string& label, const std::string&)
{
    return no_window(label);
}
ShellResult QtShell::evaluate_script(const std::string& label, const std::string&)
{
    return no_window(label);
}
void QtShell::on_window_moved(std::function<void(const std::string&)>) {}
void QtShell::on_window_closed(std::function<void(const std::string&)>) {}

std::vector<Monitor> QtShell::monitors() const
{
    std::vector<Monitor> list;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        list.push_back(to_monitor(screen, screen == primary));
    return list;
}

std::optional<Monitor> QtShell::primary_monitor() const
{
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        return to_monitor(primary, true);
    return std::nullopt;
}

ShellResult QtShell::emit_to(const std::string& label, const std::string&, const nlohmann::json&)
{
    return no_window(label);
}
void QtShell::set_ipc_handler(IpcHandler handler)
{
    ipc_handler_ = std::move(handler);
}
ShellResult QtShell::set_tray(const std::string&, const std::string&, std::vector<TrayMenuEntry>, std::function<void()>)
{
    return {};
}
ShellResult QtShell::set_tray_tooltip(const std::string&)
{
    return {};
}
ShellResult QtShell::set_tray_menu(std::vector<TrayMenuEntry>)
{
    return {};
}
ShellResult QtShell::open_with_default_handler(const std::string&)
{
    return std::unexpected(std::string("not available"));
}
ShellResult QtShell::set_autostart(bool)
{
    return {};
}
std::expected<bool, std::string> QtShell::autostart_enabled() const
{
    return false;
}
void QtShell::exit(int code)
{
    QCoreApplication::exit(code);
}

}  // namespace quendal::platform
