#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/process_usage.h"
#include "bench/signed_in_program.h"
#include "tests/fake_service/fake_xsi.h"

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
    MemoryUse audio;    // the webview's audio process, while the last ringtone's keeps it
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
    int clicks = 0;         // the popups' own buttons clicked
    int failed_clicks = 0;  // clicks whose button never showed or whose request never finished
    SoakSample idle;
    SoakSample after;
    std::string processes_idle;  // one line per process
    std::string processes_after;
    std::string checkpoints;          // the memory of each process at each tenth of the run
    std::string processes_collected;  // after the last sample, once the pages' garbage is collected
    double seconds = 0;

    double pss_ratio() const;
    bool passed() const;
    std::string table() const;
};

// Rings `plan.calls` calls on the signed-in `program` (started, idle) through `service`; the popups'
// call control reaches `xsi`.
SoakFigures run_soak(SignedInProgram& program, test::FakeService& service, test::FakeXsi& xsi, const SoakPlan& plan);

}  // namespace quendal::bench
