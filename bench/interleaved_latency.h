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
    Rounds bare_popup_painted;  // to the caller's name presented on our popup page
    Rounds floor;               // the engine's floor, beside a ready standby only
};

// Our calls with a ready standby, beside the bare reference navigating its existing hidden views and
// showing its painted hidden view with one text changed (the floor).
SideBySide ready_standby_side_by_side(SignedInProgram& program, BareReference& bare, int calls, int warmup);

// Our calls without a standby, beside the bare reference building new views.
SideBySide no_standby_side_by_side(SignedInProgram& program, BareReference& bare, int calls, int warmup);

}  // namespace quendal::bench
