#pragma once

#include <string>
#include <vector>

#include "bench/bare_reference.h"
#include "bench/process_usage.h"
#include "bench/signed_in_program.h"

namespace quendal::bench {

// How the program's memory grows with the popups standing and what it gives back once they closed,
// beside the bare reference holding as many shown views on our popup page. Each figure sums the
// program and every process descended from it; ours and the bare one are read at the same moment.
struct MemoryGrowth {
    std::vector<int> standing{1, 2, 4, 8};   // popups ringing at once (the program shows at most 8)
    MemoryUse ours_signed_in;                // signed in, before the first of these calls
    std::vector<MemoryUse> ours;             // with standing[i] popups
    std::vector<MemoryUse> bare;             // holding standing[i] views
    std::vector<double> ours_cpu, bare_cpu;  // percent of one core over the wait before each reading
    MemoryUse ours_closed;                   // a while after all of them closed: the idle figure before the burst
    MemoryUse bare_closed;                   // holding none, at the same moment
    MemoryUse ours_after_burst;              // a while after the burst of calls coming and going one at a time
    double ours_cpu_after_burst = 0;         // percent of one core over the second half of that while
    std::string ours_processes;              // one line per process of ours with the most popups standing
    int burst_calls = 0;
    int lost = 0;  // popups that never reported themselves shown
};

// Rings 1, 2, 4 and 8 calls at once on the signed-in `program` (idle, no call), reading both programs
// `settle_s` seconds after each step; closes them all and reads again `release_s` seconds later; then
// `burst_calls` calls come and go one at a time and it reads ours once more `release_s` seconds later,
// with its CPU use over the second half of that wait.
MemoryGrowth measure_memory_growth(SignedInProgram& program, BareReference& bare, int settle_s, int release_s,
                                   int burst_calls);

}  // namespace quendal::bench
