#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quendal::bench {

// A process and every process descended from it (for a webview program: the host, the zygotes, the
// renderers and the GPU and utility processes).
std::vector<int> process_tree(int root);

// User plus system CPU time of each process, in clock ticks; a process that cannot be read is left
// out.
std::map<int, std::uint64_t> cpu_ticks(const std::vector<int>& pids);

// Percent of one core that the processes of `after` used since `before` was read `seconds` earlier.
// A process that appeared in between counts with all of its time.
double cpu_percent(const std::map<int, std::uint64_t>& before, const std::map<int, std::uint64_t>& after,
                   double seconds);

struct MemoryUse {
    std::uint64_t pss_kb = 0;  // proportional set size: shared pages split among their users
    std::uint64_t uss_kb = 0;  // private pages only: what ending the processes would free
    std::uint64_t rss_kb = 0;
    // Private pages written to (heaps, stacks): unlike PSS and USS, not moved by other programs that
    // map the same libraries.
    std::uint64_t dirty_kb = 0;
    int processes = 0;
};

// Summed from /proc/<pid>/smaps_rollup.
MemoryUse memory_use(const std::vector<int>& pids);

// What a webview child process is, from its command line: "renderer", "utility
// network.mojom.NetworkService", ...; empty for the host and a process without such arguments.
std::string process_kind(int pid);

// "  <pid> <name> (<kind>): PSS 12 MB, USS 8 MB, RSS 51 MB" for one process.
std::string memory_line(int pid);

}  // namespace quendal::bench
