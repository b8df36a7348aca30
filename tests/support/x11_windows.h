#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace quendal::test {

// A top-level window of the X display the tests run on, as the X server sees it.
struct X11Window {
    std::string id;  // "0x2a00003"
    std::string name;
    int x = 0;  // absolute position of the upper-left corner on the root window
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;               // mapped and shown
    std::vector<std::string> wm_states;  // the _NET_WM_STATE atoms, "_NET_WM_STATE_ABOVE" and so on
    std::optional<qint64> pid;           // _NET_WM_PID

    bool has_state(const std::string& atom) const;
};

// What an X tool (xdotool, xprop, ...) run on the tests' display printed, trimmed; nothing when it
// failed or took longer than 20 s.
std::optional<std::string> x_tool_output(const QString& tool, const QStringList& arguments);

// Whether the X tools these helpers run (xwininfo, xprop) and a display are at hand.
bool x11_available();

// The top-level windows of the display that process `pid` made, read with xwininfo and xprop, so
// that programs of tests running side by side on one display never see each other's windows.
std::vector<X11Window> x11_windows_of(qint64 pid);

}  // namespace quendal::test
