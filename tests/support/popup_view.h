#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QJsonValue>
#include <QString>

#include "tests/support/call_road_program.h"
#include "tests/support/devtools_client.h"
#include "tests/support/x11_windows.h"

namespace quendal::test {

// A point or a size in the screen's pixels.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// Where popup number `index` (0 for the first) of a corner ("bottom-right", "top-left", ...) stands on
// one screen of `screen` pixels at scale 1: 8 pixels from the edges, 48 more above the bottom edge for
// the taskbar, 350 x 248 large, each later slot one popup height and a 4-pixel gap further up.
Point popup_slot(const std::string& corner, Point screen, int index);

// A shown popup window of process `pid` (350 x 248) whose upper-left corner is at `where`.
std::optional<X11Window> popup_x11_window_at(qint64 pid, Point where);

// Closes the program's idle standby popup from its own page, as if its window had gone away, and
// waits until its page is gone; false when there was none or it stayed.
bool close_idle_standby(CallRoadProgram& road);

// A call's popup page in the real program, read and driven through DevTools.
class PopupView {
public:
    // Waits for the popup page of call `call_id` and connects to it; nothing when none came.
    static std::unique_ptr<PopupView> open(CallRoadProgram& road, const std::string& call_id,
                                           std::chrono::milliseconds limit = std::chrono::seconds(60));

    DevtoolsPage& page() { return page_; }
    // The value of a script expression in the page (a promise is awaited); undefined on failure.
    QJsonValue evaluate(const QString& expression);
    bool wait_for(const QString& expression, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The expression's value as text, for failure messages.
    std::string text_of(const QString& expression);

    // The label of the window the page is in, as the page bridge knows it.
    std::string label();
    Point screen_size();
    // The upper-left corner of the page's window on the screen.
    Point origin();
    bool wait_at(Point where, std::chrono::milliseconds limit = std::chrono::seconds(60));

    // The text of the first element that the CSS `selector` matches; whether it is displayed.
    std::string text(const std::string& selector);
    bool wait_for_text(const std::string& selector, const std::string& text,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool shown(const std::string& selector);
    bool wait_shown(const std::string& selector, std::chrono::milliseconds limit = std::chrono::seconds(60));

    // A real click at the element that `selector` matches.
    bool click(const QString& selector) { return page_.click(selector); }
    // The page's screenshot as build/screenshots/e2e-`name`.png.
    bool save_screenshot(const std::string& name);

private:
    DevtoolsPage page_;
};

}  // namespace quendal::test
