/*
 * Finds where a process's window sits on the X display and records, on a thread, how that part of
 * the screen changes. A picture is kept with its wall-clock time whenever it differs from the one
 * before, and the kept ones are later compared with the last to find when the screen settled.
 * Atomics carry the stop request and the capture count between threads; the pictures have no lock,
 * so settled_at answers only after stop has joined the thread.
 */
#include "bench/screen_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>

namespace quendal::bench {

namespace {

// The system clock, not the steady one, so that captures compare with wall-clock stamps taken
// elsewhere.
double now_ms()
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count()) /
           1000.0;
}

std::optional<unsigned long> window_pid(Display* display, Window window)
{
    // True asks for an existing atom only: when no client has used the name, no window can carry
    // the property.
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> pid;
    // Xlib hands items of format 32 back as an array of long, even where long has 64 bits, hence
    // the cast to unsigned long.
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1 && format == 32)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// The share of pixels (0..1) in which two captures of the same area differ.
double differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0;
    std::size_t differ = 0;
    // Takes four bytes as one pixel: 250 differing pixels in an area of 100 x 50 give 250 / 5000 =
    // 0.05.
    for (std::size_t i = 0; i + 4 <= a.size(); i += 4)
        differ += std::memcmp(&a[i], &b[i], 4) != 0;
    return static_cast<double>(differ) / static_cast<double>(a.size() / 4);
}

}  // namespace

std::optional<ScreenArea> shown_window_of(int pid)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<ScreenArea> area;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        // Children come bottom to top: the last shown one of the process is its topmost.
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (window_pid(display, children[i]) == static_cast<unsigned long>(pid))
                area = ScreenArea{attributes.x, attributes.y, attributes.width, attributes.height};
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return area;
}

// thread_ is declared last, so area_, the atomics and changes_ exist before run starts using them.
ScreenWatch::ScreenWatch(ScreenArea area) : area_(area), thread_([this] { run(); }) {}

ScreenWatch::~ScreenWatch()
{
    stop();
}

void ScreenWatch::run()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const Window root = DefaultRootWindow(display);
    while (!stopping_) {
        XImage* image = XGetImage(display, root, area_.x, area_.y, static_cast<unsigned>(area_.width),
                                  static_cast<unsigned>(area_.height), AllPlanes, ZPixmap);
        const double at = now_ms();
        if (image) {
            const auto size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
            std::vector<unsigned char> pixels(image->data, image->data + size);
            XDestroyImage(image);
            if (changes_.empty() || changes_.back().pixels != pixels)
                changes_.push_back({at, std::move(pixels)});
            // Counted after the picture is stored, so once wait_first gives true, changes_ holds
            // the first one.
            ++captures_;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    XCloseDisplay(display);
}

bool ScreenWatch::wait_first() const
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A thread that could not open the display counts nothing, so this runs out the five seconds
    // and gives false.
    while (captures_ == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return captures_ > 0;
}

void ScreenWatch::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::optional<double> ScreenWatch::settled_at() const
{
    if (thread_.joinable() || changes_.size() < 2 || differing(changes_.front().pixels, changes_.back().pixels) < 0.05)
        return std::nullopt;
    // Oldest first, and the last picture matches itself, so the search ends there at the latest.
    // If four pictures differ from the last by 60, 40, 2 and 0 %, the time of the third is
    // returned.
    for (const Capture& capture : changes_)
        if (differing(capture.pixels, changes_.back().pixels) <= 0.03)
            return capture.at_ms;
    return std::nullopt;
}

std::string ScreenWatch::summary() const
{
    const double moved = changes_.size() < 2 ? 0 : differing(changes_.front().pixels, changes_.back().pixels);
    return std::to_string(captures_.load()) + " captures of " + std::to_string(area_.width) + " x " +
           std::to_string(area_.height) + " at " + std::to_string(area_.x) + "," + std::to_string(area_.y) + ", " +
           std::to_string(changes_.size() - (changes_.empty() ? 0 : 1)) + " changes, " +
           std::to_string(static_cast<int>(moved * 100)) + " % of the pixels differ from the first";
}

}  // namespace quendal::bench
