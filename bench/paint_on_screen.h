#pragma once

#include <optional>
#include <string>

#include "bench/signed_in_program.h"

namespace quendal::bench {

// One ready-standby call whose popup's area the X server was watched for, beside the page's own report
// of the caller's paint: a paint that the page reports but the screen never shows cannot pass.
struct PaintOnScreen {
    std::optional<double> reported_ms;  // frame to the caller's name presented, as the page reports it
    std::optional<double> screen_ms;    // frame to the popup's area showing its final picture on the display
    std::string note;                   // what was seen
    // The screen showed the popup's picture, no earlier than the page's report allows.
    bool confirmed() const { return reported_ms && screen_ms && *screen_ms + 2 >= *reported_ms; }
};

// Runs two ready-standby calls in `program` (which needs DevTools): the first to learn where the popup
// shows, the second watched. Neither is counted elsewhere.
PaintOnScreen paint_on_screen(SignedInProgram& program);

}  // namespace quendal::bench
