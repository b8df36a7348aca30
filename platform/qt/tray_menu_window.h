#pragma once

#include <string>

#include <QPointer>
#include <QWidget>

class QMenu;

namespace quendal::platform {

// A small window that holds a menu's entries as buttons, for a desktop whose tray shows no icon to
// carry the menu. A button triggers the menu's own action, so that the two never do different things.
class TrayMenuWindow final : public QWidget {
public:
    explicit TrayMenuWindow(QMenu& menu);

    // Builds the buttons again from the menu as it stands now.
    void refill();

    // Each entry's button: its label and where it lies in the window's own pixels, as
    // {"<entry id>": {"text": "...", "place": [x, y, width, height]}}.
    std::string entry_places() const;

private:
    QPointer<QMenu> menu_;
};

// Whether the desktop has a tray host to show an icon: a StatusNotifier host registered with the
// watcher on the session bus, or, on X11, a system tray that Qt can embed into.
bool tray_host_present(bool on_wayland);

}  // namespace quendal::platform
