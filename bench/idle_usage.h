#pragma once

#include <string>
#include <vector>

#include "bench/process_usage.h"

namespace quendal::bench {

// What one program and its descendants used while idle.
struct IdleFigures {
    double cpu_percent = 0;       // all of its processes, percent of one core
    double host_cpu_percent = 0;  // the program's own process alone
    MemoryUse memory;             // at the end of the window
    std::string processes;        // one line per process: pid, name, PSS
};

// Lets the programs rooted at `roots` idle for `settle_s` seconds (turning the event loop, so a fake
// service in this process keeps serving), then measures each over the next `window_s` seconds side by
// side.
std::vector<IdleFigures> measure_idle(const std::vector<int>& roots, int settle_s, int window_s);

}  // namespace quendal::bench
