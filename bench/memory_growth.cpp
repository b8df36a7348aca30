/*
 * Opens popups in rising steps while the bare program holds as many views, and reads CPU and
 * memory of both process trees at each step. After that it closes everything, reads again, and
 * runs a burst of single calls to see what remains. The calls gather in `ringing` across the steps
 * and are closed only after the last one.
 */
#include "bench/memory_growth.h"

#include <algorithm>

#include "bench/popup_latency.h"
#include "tests/support/program.h"

namespace quendal::bench {

namespace {

void idle_for(int seconds)
{
    test::wait_until([] { return false; }, std::chrono::seconds(seconds));
}

MemoryUse memory_of(int root)
{
    return memory_use(process_tree(root));
}

}  // namespace

MemoryGrowth measure_memory_growth(SignedInProgram& program, BareReference& bare, int settle_s, int release_s,
                                   int burst_calls)
{
    MemoryGrowth growth;
    growth.burst_calls = burst_calls;
    growth.ours_signed_in = memory_of(program.pid());

    std::vector<test::FakeCall> ringing;
    for (const int count : growth.standing) {
        std::vector<test::FakeCall> added;
        // Only the difference is added: going from 2 to 4 popups pushes two new calls, all before
        // the first is waited for.
        while (ringing.size() + added.size() < static_cast<std::size_t>(count)) {
            added.push_back(program.next_call());
            program.push(test::lifecycle_frame("open", added.back()));
        }
        for (const auto& call : added) {
            if (!program.shown_at(call))
                ++growth.lost;
            // A lost call is kept too, so it still fills its place in later steps and is closed
            // with the rest.
            ringing.push_back(call);
        }
        // The standby taken by the first call is refilled; wait for it so that every step holds one.
        program.wait_pool_ready(program.log().count("POOL: spawned standby popup-pool-"));
        bare.hold(count);
        const auto ours_before = cpu_ticks(process_tree(program.pid()));
        const auto bare_before = cpu_ticks(process_tree(bare.pid()));
        idle_for(settle_s);
        growth.ours_cpu.push_back(cpu_percent(ours_before, cpu_ticks(process_tree(program.pid())), settle_s));
        growth.bare_cpu.push_back(cpu_percent(bare_before, cpu_ticks(process_tree(bare.pid())), settle_s));
        growth.ours.push_back(memory_of(program.pid()));
        growth.bare.push_back(memory_of(bare.pid()));
    }
    // Listed before the closing below, while the last step's popups still stand.
    for (const int pid : process_tree(program.pid()))
        growth.ours_processes += memory_line(pid) + "\n";

    for (const auto& call : ringing)
        program.close(call);
    bare.hold(0);
    idle_for(release_s);
    growth.ours_closed = memory_of(program.pid());
    growth.bare_closed = memory_of(bare.pid());

    const LatencySeries burst = popups_with_standby(program, burst_calls, 0);
    // The two waits add up to release_s even when it is odd: 15 gives 8 and then 7 seconds, and
    // only the 7 are measured.
    growth.lost += burst.lost;
    // A window closed the moment before must not keep the program busy once the desktop is quiet.
    idle_for(release_s - release_s / 2);
    const auto before_quiet = cpu_ticks(process_tree(program.pid()));
    idle_for(release_s / 2);
    // The lower bound of 1 keeps the divisor above zero when release_s / 2 rounds down to 0.
    growth.ours_cpu_after_burst =
        cpu_percent(before_quiet, cpu_ticks(process_tree(program.pid())), std::max(release_s / 2, 1));
    growth.ours_after_burst = memory_of(program.pid());
    return growth;
}

}  // namespace quendal::bench
