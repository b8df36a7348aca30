/*
 * Measures several process trees over one shared idle window. It snapshots CPU ticks per pid after
 * the settling wait, waits again, then turns the tick differences and a closing memory reading
 * into one entry per root. The snapshots and the results are both indexed like `roots`, which ties
 * each tree to its own baseline.
 */
#include "bench/idle_usage.h"

#include <map>

#include <QElapsedTimer>

#include "tests/support/program.h"

namespace quendal::bench {

namespace {

void idle_for(int seconds)
{
    // The condition never holds, so the wait lasts until its timeout.
    test::wait_until([] { return false; }, std::chrono::seconds(seconds));
}

}  // namespace

std::vector<IdleFigures> measure_idle(const std::vector<int>& roots, int settle_s, int window_s)
{
    idle_for(settle_s);
    std::vector<std::map<int, std::uint64_t>> before;
    for (int root : roots)
        before.push_back(cpu_ticks(process_tree(root)));
    QElapsedTimer window;
    window.start();
    idle_for(window_s);
    const double seconds = static_cast<double>(window.elapsed()) / 1000.0;

    std::vector<IdleFigures> figures;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // Listed afresh, since processes may have started or ended during the window; a new one
        // counts from zero ticks.
        const std::vector<int> tree = process_tree(roots[i]);
        const auto after = cpu_ticks(tree);
        IdleFigures f;
        f.cpu_percent = cpu_percent(before[i], after, seconds);
        std::map<int, std::uint64_t> host_before, host_after;
        // Without a reading at both ends the maps stay empty and the figure is 0, so ticks from
        // before the window are never charged to it.
        if (before[i].contains(roots[i]) && after.contains(roots[i])) {
            host_before[roots[i]] = before[i].at(roots[i]);
            host_after[roots[i]] = after.at(roots[i]);
        }
        f.host_cpu_percent = cpu_percent(host_before, host_after, seconds);
        f.memory = memory_use(tree);
        for (int pid : tree) {
            const auto ticks_after = after.contains(pid) ? after.at(pid) : 0;
            const auto ticks_before = before[i].contains(pid) ? before[i].at(pid) : 0;
            f.processes += memory_line(pid) + ", CPU ticks in window " +
                           std::to_string(ticks_after > ticks_before ? ticks_after - ticks_before : 0) + "\n";
        }
        figures.push_back(std::move(f));
    }
    return figures;
}

}  // namespace quendal::bench
