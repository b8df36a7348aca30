#pragma once

#include <string>
#include <vector>

#include "bench/signed_in_program.h"

namespace quendal::bench {

// Where the time of one ready-standby call goes, in milliseconds, each phase from the end of the
// one before: the host's stamps in its log beside the page's own Performance timeline.
struct CallPhases {
    double host = 0;         // frame sent -> the standby asked to navigate (stream, record, slot)
    double show = 0;         // -> the window's show() returned
    double to_request = 0;   // -> the page request starts (the old document leaves, the navigation commits)
    double request = 0;      // -> the page's response is in (the page scheme)
    double document = 0;     // -> the document is parsed: bridge script, HTML, style sheet, scripts loaded
    double page_script = 0;  // -> the page's script stamps "perf.popup_shown"
    double first_paint = 0;  // -> the first contentful paint (after the stamp)
};

// Where the time of one ready-standby call whose record the standby's page took in place goes.
struct InPlacePhases {
    double host = 0;         // frame sent -> the record handed to the standby's page (stream, record, slot)
    double show = 0;         // -> the window's show() returned
    double page_script = 0;  // -> the page's script stamps "perf.popup_shown"
    double painted = 0;      // -> the caller's name presented (element timing)
};

struct TracedCalls {
    std::vector<CallPhases> navigated;
    std::vector<InPlacePhases> in_place;
};

// Runs `calls` ready-standby calls (after two not counted) in a program of its own whose pages can be
// read over DevTools, and gives each call's phases.
TracedCalls trace_ready_standby_calls(test::FakeService& service, int calls);

// The tables of the phases' medians, one per road that the calls took.
std::string phases_table(const TracedCalls& calls);

}  // namespace quendal::bench
