#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/process_usage.h"
#include "bench/signed_in_program.h"

namespace quendal::bench {

// A working week of calls on the real program: the day's mix of calls, one to three ringing at once,
// and a fault every few dozen calls.
struct SoakPlan {
    int calls = 2000;
    int fault_every = 25;  // calls between two faults
    int settle_s = 30;     // seconds after the last call (and after signing in) before memory is read
};

// What the host process and the program as a whole hold at one moment.
struct SoakSample {
    MemoryUse program;  // the host and every process descended from it
    MemoryUse host;     // the host process alone
    int descriptors = 0;
    int threads = 0;
    std::uint64_t log_bytes = 0;
    std::vector<std::string> pages;  // the addresses of the program's web pages (DevTools targets)
};

struct SoakFigures {
    int calls = 0;
    int faults = 0;
    int missing = 0;     // calls whose popup never said it was shown
    int duplicated = 0;  // calls shown more than once
    int left = 0;        // pages more than at idle once every call has ended
    int script_errors = 0;
    SoakSample idle;
    SoakSample after;
    std::string processes_idle;  // one line per process
    std::string processes_after;
    double seconds = 0;

    double pss_ratio() const;
    bool passed() const;
    std::string table() const;
};

// Rings `plan.calls` calls on the signed-in `program` (started, idle) through `service`.
SoakFigures run_soak(SignedInProgram& program, test::FakeService& service, const SoakPlan& plan);

}  // namespace quendal::bench
