#pragma once

#include <map>
#include <optional>
#include <string>

#include <QProcess>
#include <QTemporaryDir>

namespace quendal::test {

// A Wayland session of the tests' own: Debian's weston with its headless backend and XWayland, its
// socket in a private runtime folder. Its X display is weston's own X window manager's, so what a
// window gets there (position, stacking state, focus) is what a Wayland desktop's XWayland gives.
class WestonSession {
public:
    WestonSession();
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // What is missing for a session (weston, XWayland); nothing when it can start.
    static std::optional<std::string> missing_prerequisite();

    // Starts weston and waits until its Wayland socket and its X display are there.
    bool start();
    // The Wayland socket as an absolute path (WAYLAND_DISPLAY takes one), and the X display (":1").
    const std::string& wayland_display() const { return wayland_display_; }
    const std::string& x_display() const { return x_display_; }
    // The variables of a program started inside the session, as a desktop's session gives them.
    std::map<std::string, std::string> environment() const;
    // weston's own log, for failure messages.
    std::string log() const;

private:
    QTemporaryDir runtime_;
    QProcess weston_;
    std::string wayland_display_;
    std::string x_display_;
};

}  // namespace quendal::test
