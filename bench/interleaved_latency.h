#pragma once

#include "bench/bare_reference.h"
#include "bench/figures.h"
#include "bench/popup_latency.h"
#include "bench/signed_in_program.h"

namespace quendal::bench {

// One latency figure taken side by side: each of our turns is followed by one timing of the bare
// reference on the small page and one on our popup page, so that the machine's moods fall on every
// side alike. Round i of each side was taken right after round i of the others.
struct SideBySide {
    LatencySeries ours;
    Rounds bare_small;
    Rounds bare_popup;
};

// Our calls with a ready standby, beside the bare reference navigating its existing hidden views.
SideBySide ready_standby_side_by_side(SignedInProgram& program, BareReference& bare, int calls, int warmup);

// Our calls without a standby, beside the bare reference building new views.
SideBySide no_standby_side_by_side(SignedInProgram& program, BareReference& bare, int calls, int warmup);

}  // namespace quendal::bench
