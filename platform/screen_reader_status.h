#pragma once

#include <functional>

namespace quendal::platform {

// Whether a screen reader runs on this desktop, followed while the program runs.
class ScreenReaderStatus {
public:
    virtual ~ScreenReaderStatus() = default;

    // False until the desktop has answered, and where no accessibility bus runs.
    virtual bool enabled() const = 0;
    // Called with the new state each time it changes.
    virtual void on_change(std::function<void(bool enabled)> handler) = 0;
};

}  // namespace quendal::platform
