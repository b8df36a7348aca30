/*
 * Runs calls through the program turn by turn and sorts each measured one into samples, lost calls
 * or calls on another road. The public functions differ only in calls per turn and in the log line
 * that proves the road. A turn waits for a settled standby, pushes its frames, collects stamps
 * from the page and the log, closes its calls and then gives `after` its go.
 */
#include "bench/popup_latency.h"

#include "bench/log_follower.h"
#include "tests/support/program.h"

namespace quendal::bench {

namespace {

using namespace std::chrono_literals;

// Runs `turns` turns (after `warmup` turns not counted) of `calls_per_turn` calls whose open frames
// leave back to back; the last call of each turn is measured, on the road whose log line begins with
// `road`. Each turn starts once every standby built so far has loaded its page.
LatencySeries run_series(SignedInProgram& program, int turns, int warmup, int calls_per_turn, const std::string& road,
                         const AfterTurn& after)
{
    LatencySeries series;
    for (int i = 0; i < warmup + turns; ++i) {
        // Without a ready standby the series ends early, so series.calls can be lower than
        // `turns`.
        if (!program.wait_ready_and_settled())
            break;
        std::vector<test::FakeCall> calls;
        std::int64_t sent = 0;
        for (int c = 0; c < calls_per_turn; ++c) {
            calls.push_back(program.next_call());
            // Overwritten by each push, so `sent` ends as the stamp of the turn's last call, the
            // measured one.
            sent = program.push(test::lifecycle_frame("open", calls.back()));
        }
        const test::FakeCall& measured = calls.back();
        std::optional<std::int64_t> shown;
        // Every call is waited for, but the value kept is that of the last, matching `sent`.
        for (const auto& call : calls)
            shown = program.shown_at(call);
        const auto painted = shown ? program.painted_at(measured, *shown) : std::nullopt;
        // The closing space makes the id match whole, so call 12 does not find the line of call
        // 123.
        const std::string road_line = road + std::to_string(measured.popup_id) + " ";
        const bool on_road = program.log().contains(road_line);
        const auto setup = program.log().number_on_line(road_line, " setup_ms=");
        const auto in_place = in_place_stamps(program.log().text(), measured.popup_id);
        for (const auto& call : calls)
            program.close(call);
        // The bare reference takes its turn once ours is quiet again, as our next call will.
        if (after && program.wait_ready_and_settled())
            after(i < warmup);
        if (i < warmup)
            continue;
        ++series.calls;
        // Each series gets an empty entry first and is filled in below only if there is a sample,
        // so index i means the same round in all of them.
        series.rounds.emplace_back();
        series.painted.emplace_back();
        series.in_place.emplace_back();
        series.in_place_painted.emplace_back();
        series.handed_to_answer.emplace_back();
        if (in_place && !in_place->answered)
            ++series.loaded_unanswered;
        // The cases exclude each other: a popup that never showed counts as lost, whatever road
        // the log names.
        if (!shown)
            ++series.lost;
        else if (!on_road)
            ++series.off_road;
        else {
            series.rounds.back() = static_cast<double>(*shown - sent);
            if (painted)
                series.painted.back() = *painted - static_cast<double>(sent);
            if (in_place && in_place->answered) {
                series.in_place.back() = series.rounds.back();
                series.in_place_painted.back() = series.painted.back();
                series.handed_to_answer.back() = *in_place->answered - in_place->handed;
            }
        }
        // Unlike the rounds, this list has no empty entries, so its indexes do not line up with
        // them.
        if (on_road && setup)
            series.setup_ms.push_back(static_cast<double>(*setup));
    }
    series.samples_ms = samples(series.rounds);
    return series;
}

}  // namespace

std::optional<InPlaceStamps> in_place_stamps(const std::string& log, std::int64_t call_id)
{
    const std::string start = "POPUP POOL IN PLACE: call_id=" + std::to_string(call_id) + " label=";
    const std::string handed_line = line_from(log, start);
    const std::string handed_end = " \xE2\x86\x92 record handed over";
    // Also ends here when line_from found no finished line, since an empty string lacks the
    // ending.
    if (!handed_line.ends_with(handed_end))
        return std::nullopt;
    const auto handed = logged_at(log, handed_line);
    if (!handed)
        return std::nullopt;
    // The label is what stands between the fixed start and the fixed end of the line; the answer's
    // line is then looked up with the same id and label.
    const std::string label = handed_line.substr(start.size(), handed_line.size() - start.size() - handed_end.size());
    return InPlaceStamps{.handed = *handed, .answered = logged_at(log, start + label + " answered")};
}

LatencySeries popups_with_standby(SignedInProgram& program, int calls, int warmup, const AfterTurn& after)
{
    return run_series(program, calls, warmup, 1, "POPUP POOL REUSE: call_id=", after);
}

LatencySeries popups_without_standby(SignedInProgram& program, int calls, int warmup, const AfterTurn& after)
{
    // With two calls per turn the first uses up the standby, and run_series measures the second.
    return run_series(program, calls, warmup, 2, "POPUP FALLBACK SPAWN: call_id=", after);
}

}  // namespace quendal::bench
