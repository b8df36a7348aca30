// The shell's desktop side: monitors, the tray, the default handler, start at sign-in, and the end.
#include <filesystem>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QSaveFile>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>

#include "context/application_context.h"
#include "context/capabilities.h"
#include "context/link_address.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/qt/qt_shell.h"
#include "platform/qt/tray_menu_window.h"
#include "platform/qt/window_icon.h"

namespace quendal::platform {

namespace {

// Monitors are read afresh from Qt at each call, while the tray keeps state between calls. One
// QMenu, made by the first set_tray, is the source for both the tray icon and the window that
// shows the same entries as buttons, so set_tray must come before the other tray setters and
// show_tray_menu_window, which otherwise return an error. New entries go through fill_menu, which
// refills that QMenu in place. Opening an address and writing the autostart entry report failures
// as error strings, not exceptions.
Monitor to_monitor(const QScreen* screen, bool primary)
{
    // Qt gives the geometry in logical pixels and Monitor holds physical ones: a width of 1536 at
    // scale 1.25 becomes 1920. The casts drop any fraction.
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

// Refills the same QMenu object, because the tray icon and TrayMenuWindow both hold on to it. The
// entries come by value so that their callbacks can be moved out.
void fill_menu(QMenu& menu, std::vector<TrayMenuEntry> entries)
{
    menu.clear();
    for (auto& entry : entries) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(entry.text));
        // TrayMenuWindow copies this name to its button and uses it as the key in entry_places(),
        // where an entry without a name is left out.
        action->setObjectName(QString::fromStdString(entry.id));
        // An entry may come without a callback, and calling an empty std::function throws, hence
        // the test inside.
        QObject::connect(action, &QAction::triggered, &menu, [run = std::move(entry.on_activated)] {
            if (run)
                run();
        });
    }
}

}  // namespace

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
    // Qt returns null when no screen is connected, which the caller sees as nullopt.
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        return to_monitor(primary, true);
    return std::nullopt;
}

// May be called again: the click handler, entries and tooltip are replaced, while the menu and
// icon are reused. The id counts only when the icon is created. Success does not mean that an icon
// is visible.
ShellResult QtShell::set_tray(const std::string& id, const std::string& tooltip, std::vector<TrayMenuEntry> menu,
                              std::function<void()> on_click)
{
    tray_click_ = std::move(on_click);
    if (!tray_menu_) {
        tray_menu_ = std::make_unique<QMenu>();
        // The handler is looked up when the menu opens, so on_tray_menu_opened may be called
        // before or after set_tray.
        QObject::connect(tray_menu_.get(), &QMenu::aboutToShow, receiver_.get(), [this] {
            if (tray_menu_opened_)
                tray_menu_opened_();
        });
    }
    fill_menu(*tray_menu_, std::move(menu));
    // On Wayland only a StatusNotifier host shows a tray icon; without one Qt would take its X11
    // embedding path, which has no X display to embed into. The menu stays, the icon is not there.
    if (!tray_ && on_wayland_ && !QSystemTrayIcon::isSystemTrayAvailable() && !x11_facility("tray icon"))
        return {};
    // After a call that ended above without an icon, tray_ is still null, so a later set_tray
    // tries again and can find a host by then.
    if (!tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>(icon_from(context_.default_icon));
        tray_->setObjectName(QString::fromStdString(id));
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, receiver_.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             // Only a plain click runs the handler; other reasons, such as a
                             // double click or a request for the context menu, are passed over.
                             if (reason == QSystemTrayIcon::Trigger && tray_click_)
                                 tray_click_();
                         });
    }
    // The icon does not take ownership of the menu, so tray_menu_ must outlive tray_. The order of
    // the members sees to that, since the later one is destroyed first.
    tray_->setContextMenu(tray_menu_.get());
    tray_->setToolTip(QString::fromStdString(tooltip));
    // A desktop without a tray host shows nothing; the program runs on all the same.
    tray_->show();
    return {};
}

ShellResult QtShell::set_tray_tooltip(const std::string& tooltip)
{
    // A menu without an icon is the state set_tray leaves on Wayland without a host, so it gets
    // its own message.
    if (!tray_ && tray_menu_ && !x11_facility("tray icon"))
        return std::unexpected(std::string("tray icon not available on Wayland"));
    if (!tray_)
        return std::unexpected(std::string("no tray icon"));
    tray_->setToolTip(QString::fromStdString(tooltip));
    return {};
}

ShellResult QtShell::set_tray_menu(std::vector<TrayMenuEntry> menu)
{
    // Without a tray host on Wayland the menu is kept up to date all the same.
    if (!tray_menu_ || (!tray_ && !on_wayland_))
        return std::unexpected(std::string("no tray icon"));
    fill_menu(*tray_menu_, std::move(menu));
    // Filling the menu removed the actions the window's buttons were connected to; without new
    // buttons the window would show old entries that do nothing.
    if (tray_menu_window_)
        tray_menu_window_->refill();
    return {};
}

bool QtShell::tray_host_available() const
{
    // This asks the watcher over D-Bus and can block for up to a second.
    return tray_host_present(on_wayland_);
}

ShellResult QtShell::show_tray_menu_window(const std::string& title)
{
    if (!tray_menu_)
        return std::unexpected(std::string("no tray menu"));
    // Showing this window does not pop up the QMenu, so aboutToShow is not emitted and the handler
    // is called here. It runs before the buttons are built, so entries it changes are already
    // shown.
    if (tray_menu_opened_)
        tray_menu_opened_();
    if (!tray_menu_window_) {
        tray_menu_window_ = std::make_unique<TrayMenuWindow>(*tray_menu_);
        tray_menu_window_->setWindowIcon(icon_from(context_.default_icon));
    } else {
        // Closing the window does not delete it, so it is reused; a new one fills itself in its
        // constructor.
        tray_menu_window_->refill();
    }
    tray_menu_window_->setWindowTitle(QString::fromStdString(title));
    tray_menu_window_->showNormal();
    tray_menu_window_->raise();
    tray_menu_window_->activateWindow();
    if (!tray_menu_window_places_file_.empty()) {
        // QSaveFile puts the file in place only at commit, so a reader never finds half of it. A
        // failure here does not change the result.
        QSaveFile file(QString::fromStdString(tray_menu_window_places_file_));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::fromStdString(tray_menu_window_->entry_places()));
            (void)file.commit();
        }
    }
    return {};
}

ShellResult QtShell::open_with_default_handler(const std::string& address)
{
    // Only web, mail and telephone addresses reach the desktop's handlers: never a file or a program.
    // They pass the same check and mail-link rebuild as on every other road that opens an address.
    const auto checked = address_to_open(address);
    if (!shell_open_allowed(address) || !checked)
        return std::unexpected(std::string("this address cannot be opened"));
    // From here on only the checked form is used, not the caller's text. Strict mode rejects a
    // malformed address where the default mode would try to repair it.
    const QUrl url(QString::fromStdString(*checked), QUrl::StrictMode);
    if (!url.isValid())
        return std::unexpected(std::string("this address cannot be opened"));
    if (!QDesktopServices::openUrl(url))
        return std::unexpected(std::string("no application could open the address"));
    return {};
}

ShellResult QtShell::set_autostart(bool enabled)
{
    const std::filesystem::path path = autostart_entry_path();
    std::error_code ec;
    if (!enabled) {
        // Removing a file that does not exist is no error, so switching off twice succeeds.
        std::filesystem::remove(path, ec);
        if (ec)
            return std::unexpected("could not remove " + path.string() + ": " + ec.message());
        return {};
    }
    // The error is not looked at here: if the directory is still missing, the open below fails and
    // names the path.
    std::filesystem::create_directories(path.parent_path(), ec);
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected("could not write " + path.string() + ": " + file.errorString().toStdString());
    file.write(QByteArray::fromStdString(autostart_entry_text(QCoreApplication::applicationFilePath().toStdString())));
    // A failed write also shows up here, because commit then returns false and leaves an existing
    // entry as it was.
    if (!file.commit())
        return std::unexpected("could not write " + path.string() + ": " + file.errorString().toStdString());
    return {};
}

std::expected<bool, std::string> QtShell::autostart_enabled() const
{
    std::error_code ec;
    // Only the presence of the file counts, not its content. With the error code given, a failed
    // lookup reads as false and does not throw.
    return std::filesystem::is_regular_file(autostart_entry_path(), ec);
}

void QtShell::exit(int code)
{
    // This only asks the event loop to end; it returns, and the caller's code goes on running.
    QCoreApplication::exit(code);
}

}  // namespace quendal::platform
