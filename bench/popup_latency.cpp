#include "bench/popup_latency.h"

#include "tests/support/program.h"

namespace quendal::bench {

namespace {

using namespace std::chrono_literals;

// Lets what a closed popup leaves behind settle before the next call.
void settle()
{
    test::wait_until([] { return false; }, 300ms);
}

// Runs `turns` turns (after `warmup` turns not counted) of `calls_per_turn` calls whose open frames
// leave back to back; the last call of each turn is measured, on the road whose log line begins with
// `road`. Each turn starts once every standby built so far has loaded its page.
LatencySeries run_series(SignedInProgram& program, int turns, int warmup, int calls_per_turn, const std::string& road)
{
    LatencySeries series;
    for (int i = 0; i < warmup + turns; ++i) {
        if (!program.wait_pool_ready(program.log().count("POOL: spawned standby popup-pool-")))
            break;
        settle();
        std::vector<test::FakeCall> calls;
        std::int64_t sent = 0;
        for (int c = 0; c < calls_per_turn; ++c) {
            calls.push_back(program.next_call());
            sent = program.push(test::lifecycle_frame("open", calls.back()));
        }
        const test::FakeCall& measured = calls.back();
        std::optional<std::int64_t> shown;
        for (const auto& call : calls)
            shown = program.shown_at(call);
        const std::string road_line = road + std::to_string(measured.popup_id) + " ";
        const bool on_road = program.log().contains(road_line);
        const auto setup = program.log().number_on_line(road_line, " setup_ms=");
        for (const auto& call : calls)
            program.close(call);
        if (i < warmup)
            continue;
        ++series.calls;
        if (!shown)
            ++series.lost;
        else if (!on_road)
            ++series.off_road;
        else
            series.samples_ms.push_back(static_cast<double>(*shown - sent));
        if (on_road && setup)
            series.setup_ms.push_back(static_cast<double>(*setup));
    }
    return series;
}

}  // namespace

LatencySeries popups_with_standby(SignedInProgram& program, int calls, int warmup)
{
    return run_series(program, calls, warmup, 1, "POPUP POOL REUSE: call_id=");
}

LatencySeries popups_without_standby(SignedInProgram& program, int calls, int warmup)
{
    return run_series(program, calls, warmup, 2, "POPUP FALLBACK SPAWN: call_id=");
}

}  // namespace quendal::bench
