#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QProcess>
#include <QTemporaryDir>

namespace quendal::test {

// A top-level window as the desktop shell itself sees it, read through the shell's own scripting
// interface.
struct ShellWindow {
    std::string title;
    long long pid = 0;
    int x = 0;  // the frame's upper-left corner
    int y = 0;
    int width = 0;
    int height = 0;
    bool shown = false;  // mapped, not minimised and not hidden by the shell
    bool above = false;
    bool skip_taskbar = false;
    bool skip_pager = false;
    bool utility = false;  // the shell takes it for a utility window
    bool transient = false;
    bool focused = false;  // the shell's active window
    int stacking = -1;     // its place in the shell's stacking order, the bottom one 0
};

// A real Wayland desktop shell of the tests' own, headless, with XWayland: GNOME Shell
// (`gnome-shell --headless --wayland --virtual-monitor`) or KWin (`kwin_wayland --virtual
// --xwayland`), each on a private session bus and a private system bus in a private runtime folder.
class DesktopShellSession {
public:
    enum class Kind { GnomeShell, KWin };

    explicit DesktopShellSession(Kind kind);
    ~DesktopShellSession();
    DesktopShellSession(const DesktopShellSession&) = delete;
    DesktopShellSession& operator=(const DesktopShellSession&) = delete;

    // What is missing for the session; nothing when it can start.
    static std::optional<std::string> missing_prerequisite(Kind kind);

    // Starts the buses and the shell and waits until the shell answers on its bus and its X display
    // takes connections.
    bool start();
    const std::string& x_display() const { return x_display_; }
    // The file that lets X programs in, empty when the display needs none.
    const std::string& x_authority() const { return x_authority_; }
    // The variables of a program started inside the session, as a desktop's session gives them (the
    // program keeps the tests' own session bus, where the vault is).
    std::map<std::string, std::string> environment() const;

    // Every window the shell manages; nothing when the shell could not be asked.
    std::optional<std::vector<ShellWindow>> windows() const;
    // The shell's output and what its scripting answered last, for failure messages.
    std::string log() const;

private:
    // Reads the shell's X display and authority file; false while it has not told them yet.
    bool read_x_display(const QString& display_file);
    std::optional<std::string> evaluate_gnome(const std::string& script) const;
    std::optional<std::string> evaluate_kwin(const std::string& script) const;

    Kind kind_;
    QTemporaryDir runtime_;
    QProcess system_bus_;
    QProcess session_bus_;
    QProcess shell_;
    std::string session_bus_address_;
    std::string wayland_display_;
    std::string x_display_;
    std::string x_authority_;
    mutable std::string last_answer_;
    mutable std::string output_;
};

}  // namespace quendal::test
