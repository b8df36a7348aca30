/*
 * Compares the page's own report of a paint with what the display shows, using two calls in turn.
 * The first call yields the window's area and is closed; the second is pushed while a watch runs
 * on that area. Each early return leaves both times empty and gives the reason in the note.
 */
#include "bench/paint_on_screen.h"

#include "bench/figures.h"
#include "bench/screen_watch.h"

namespace quendal::bench {

PaintOnScreen paint_on_screen(SignedInProgram& program)
{
    PaintOnScreen result;
    if (!program.wait_ready_and_settled()) {
        result.note = "no ready standby";
        return result;
    }
    const test::FakeCall first = program.next_call();
    program.push(test::lifecycle_frame("open", first));
    const auto first_shown = program.shown_at(first);
    // The popup has painted by the time this reading is done.
    if (first_shown)
        program.painted_at(first, *first_shown);
    // Must come before the close, while the first popup still stands.
    const auto area = shown_window_of(program.pid());
    program.close(first);
    if (!area) {
        result.note = "no shown window of the program on the display";
        return result;
    }
    if (!program.wait_ready_and_settled()) {
        result.note = "no ready standby";
        return result;
    }
    ScreenWatch watch(*area);
    // The first capture has to be in before the frame leaves, so that the watch covers the whole
    // call.
    if (!watch.wait_first()) {
        result.note = "the display gives no capture";
        return result;
    }
    const test::FakeCall call = program.next_call();
    const auto sent = static_cast<double>(program.push(test::lifecycle_frame("open", call)));
    const auto shown = program.shown_at(call);
    const auto painted = shown ? program.painted_at(call, *shown) : std::nullopt;
    watch.stop();
    program.close(call);
    if (painted)
        result.reported_ms = *painted - sent;
    if (const auto settled = watch.settled_at())
        result.screen_ms = *settled - sent;
    result.note = watch.summary();
    return result;
}

}  // namespace quendal::bench
