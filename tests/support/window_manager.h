#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quendal::test {

// A real window manager (openbox) on the tests' display for the life of a test, so that windows take
// the keyboard focus as on a desktop; when another one already runs there, that one serves.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();

    // The standard output of `command` (its program first), run to its end.
    static QByteArray run(const QStringList& command);

private:
    QProcess process_;
};

// The shown window of process `pid` whose size is `size` ("350x440"), as xdotool names it. A window
// manager puts frames of its own around clients, so the clients are asked for by their process.
std::optional<std::string> shown_window_of(qint64 pid, const std::string& size);

// Real X key events into the window `id`, through xdotool: activates it, types `text` and presses
// Enter.
bool type_into_window(const std::string& id, const QString& text);

// One real key press (an xdotool key name: "Return", "Escape") to the window that has the focus.
bool press_key(const QString& key);

// A real left click at (`x`, `y`) of the window `id`'s client area.
bool click_in_window(const std::string& id, int x, int y);

// The window that holds the keyboard focus, as xdotool names it.
std::optional<std::string> active_window();

}  // namespace quendal::test
