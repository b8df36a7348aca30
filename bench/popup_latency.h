#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/signed_in_program.h"

namespace quendal::bench {

// Milliseconds from a call's stream frame leaving the fake service to its popup page reporting itself
// shown, over many calls.
struct LatencySeries {
    Rounds rounds;   // one per measured call, in order; nothing where no sample was taken
    Rounds painted;  // frame to the caller's name presented, per round (a program with DevTools only)
    std::vector<double> samples_ms;
    std::vector<double> setup_ms;  // the host's own part, as its log line gives it ("setup_ms=")
    int calls = 0;                 // calls measured, warm-up calls left out
    int off_road = 0;              // of those, calls that took another road than the one measured (not in samples)
    int lost = 0;                  // calls whose popup never reported
    // Ready standby: the rounds whose record the standby's page took in place (nothing where the
    // window was loaded with the call's address), with the time from the record handed over to the
    // page's answer.
    Rounds in_place;
    Rounds in_place_painted;
    Rounds handed_to_answer;
    int loaded_unanswered = 0;  // records handed over that the page did not answer in time
};

// The stamps of one call's record handed to the standby's page and of the page's answer, from the
// program's log; nothing when the call's standby was loaded with its address instead.
struct InPlaceStamps {
    double handed = 0;
    std::optional<double> answered;
};
std::optional<InPlaceStamps> in_place_stamps(const std::string& log, std::int64_t call_id);

// Called after each turn of calls has closed, the warm-up turns too (`warmup` true), so that the bench
// can take the bare reference's figures between ours.
using AfterTurn = std::function<void(bool warmup)>;

// One call at a time, each finding a standby that has loaded its page. The first `warmup` calls are
// not counted.
LatencySeries popups_with_standby(SignedInProgram& program, int calls, int warmup, const AfterTurn& after = {});

// Calls in pairs, the second frame right behind the first: the first takes the standby and the second
// arrives before the refill has stored the next one, so its popup is a new window. The second call of
// each pair is measured.
LatencySeries popups_without_standby(SignedInProgram& program, int calls, int warmup, const AfterTurn& after = {});

}  // namespace quendal::bench
