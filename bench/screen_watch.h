#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quendal::bench {

// A rectangle of the X display, in its root window's pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The area of the topmost shown top-level window of process `pid` on the display ($DISPLAY), or nothing.
std::optional<ScreenArea> shown_window_of(int pid);

// What an area of the display showed over a while, as the X server holds it: captured one after the
// other on a thread of its own (a connection of its own) from construction until `stop`. Only the
// captures that differ from the one before are kept.
class ScreenWatch {
public:
    explicit ScreenWatch(ScreenArea area);
    ~ScreenWatch();
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Waits (up to five seconds) for the first capture; false when the display gives none.
    bool wait_first() const;
    void stop();

    // The wall-clock milliseconds of the first capture that shows what the area showed at the end (at
    // least 97 % of its pixels alike), when the end differs from the first capture in at least 5 % of
    // them: the moment the window's final picture reached the screen. Nothing before `stop`.
    std::optional<double> settled_at() const;
    // A line on the captures: how many, how many changes, how much the end differs from the start.
    std::string summary() const;

private:
    struct Capture {
        double at_ms;
        std::vector<unsigned char> pixels;
    };
    void run();

    ScreenArea area_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> captures_{0};
    std::vector<Capture> changes_;  // written by the thread until it ends
    std::thread thread_;
};

}  // namespace quendal::bench
