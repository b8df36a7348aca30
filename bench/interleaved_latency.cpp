#include "bench/interleaved_latency.h"

namespace quendal::bench {

namespace {

using Timing = BareTiming (BareReference::*)(BarePage, int);

// Runs our series through `series`, with the bare reference's `timing` on both its pages after each of
// our turns (and its floor, `with_floor`); the warm-up turns of both sides are not counted.
template <typename Series>
SideBySide side_by_side(BareReference& bare, Timing timing, bool with_floor, Series series)
{
    SideBySide result;
    int n = 0;
    result.ours = series([&](bool warmup) {
        const auto small = (bare.*timing)(BarePage::small, ++n);
        const auto popup = (bare.*timing)(BarePage::popup, ++n);
        const auto floor = with_floor ? bare.floor(++n) : std::nullopt;
        if (warmup)
            return;
        result.bare_small.push_back(small.shown);
        result.bare_popup.push_back(popup.shown);
        result.bare_popup_painted.push_back(popup.painted);
        if (with_floor)
            result.floor.push_back(floor);
    });
    return result;
}

}  // namespace

SideBySide ready_standby_side_by_side(SignedInProgram& program, BareReference& bare, int calls, int warmup)
{
    return side_by_side(bare, &BareReference::navigate, true,
                        [&](const AfterTurn& after) { return popups_with_standby(program, calls, warmup, after); });
}

SideBySide no_standby_side_by_side(SignedInProgram& program, BareReference& bare, int calls, int warmup)
{
    return side_by_side(bare, &BareReference::new_view, false,
                        [&](const AfterTurn& after) { return popups_without_standby(program, calls, warmup, after); });
}

}  // namespace quendal::bench
