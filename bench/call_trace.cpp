/*
 * Splits the time of ready-standby calls into phases by putting the sending of the frame, the
 * stamps in the host's log and the page's own timeline on one wall clock. A call is sorted by
 * whether the standby's page answered the record or was navigated, since the two roads have
 * different phases. Tracing collects the phases call by call, and the table then reduces each
 * phase to its p50 and p95. Warm-up calls, and calls without the stamps their road needs, are left
 * out.
 */
#include "bench/call_trace.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>

#include "bench/caller_paint.h"
#include "bench/figures.h"
#include "bench/log_follower.h"
#include "bench/popup_latency.h"
#include "tests/fake_service/call_frames.h"
#include "tests/support/program.h"

namespace quendal::bench {

namespace {

using namespace std::chrono_literals;

// The page's timeline as wall-clock milliseconds.
constexpr const char* kTimeline = R"((() => {
  const at = (t) => (t > 0 ? performance.timeOrigin + t : 0);
  const nav = performance.getEntriesByType('navigation')[0] || {};
  const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  return JSON.stringify({
    fetch: at(nav.fetchStart), response: at(nav.responseEnd), interactive: at(nav.domInteractive),
    paint: paint ? at(paint.startTime) : 0,
  });
})())";

// Finds the call's page by its id and asks it for its timeline over DevTools, so the popup must
// still be open. Gives nothing if the page cannot be found, reached or evaluated.
std::optional<QJsonObject> timeline_of(int port, std::int64_t call_id)
{
    const auto target = call_page(port, call_id);
    if (!target)
        return std::nullopt;
    test::DevtoolsPage page;
    if (!page.connect(target->socket))
        return std::nullopt;
    std::optional<QJsonObject> timeline;
    // The first paint is recorded a frame after the script ran.
    test::wait_until(
        [&] {
            const auto value = page.evaluate(QString::fromLatin1(kTimeline));
            if (!value)
                return false;
            const QJsonObject parsed = QJsonDocument::fromJson(value->toString().toUtf8()).object();
            // Stored before the paint is checked, so that a page whose paint never appears within
            // the wait still gives its other times, with a paint of 0.
            timeline = parsed;
            return parsed.value("paint").toDouble() > 0;
        },
        5s);
    return timeline;
}

}  // namespace

// Runs the calls one at a time in a program of its own. If that program does not start, the result
// is empty.
TracedCalls trace_ready_standby_calls(test::FakeService& service, int calls)
{
    SignedInProgram program(service, "bench-trace", {}, true);
    const int port = program.devtools_port();
    TracedCalls traced;
    if (!program.start())
        return traced;
    constexpr int kWarmup = 2;
    for (int i = 0; i < kWarmup + calls; ++i) {
        // Each call needs a standby that is ready, or it would measure another road. When none
        // comes the series stops and keeps what it has.
        if (!program.wait_ready_and_settled())
            break;
        const test::FakeCall call = program.next_call();
        const auto sent = static_cast<double>(program.push(test::lifecycle_frame("open", call)));
        const auto shown = program.shown_at(call);
        const std::string id = std::to_string(call.popup_id);
        const auto in_place = in_place_stamps(program.log().text(), call.popup_id);
        // A record that was handed over but never answered does not count as in place; such a call
        // goes on to the navigated branch below.
        if (in_place && in_place->answered && shown) {
            const auto painted = program.painted_at(call, *shown);
            const auto after_show = logged_at(program.log().text(), "POPUP POOL REUSE: call_id=" + id + " ");
            program.close(call);
            // Each phase starts where the one before ended. Sent at 1000, handed at 1012, show()
            // done at 1030, stamped at 1075 and painted at 1091 gives 12, 18, 45 and 16 ms,
            // together the 91 ms from frame to paint.
            if (i >= kWarmup && after_show && painted)
                traced.in_place.push_back(InPlacePhases{
                    .host = in_place->handed - sent,
                    .show = *after_show - in_place->handed,
                    .page_script = static_cast<double>(*shown) - *after_show,
                    .painted = *painted - static_cast<double>(*shown),
                });
            continue;
        }
        // Read before the popup is closed, while its page can still be asked.
        const auto timeline = shown ? timeline_of(port, call.popup_id) : std::nullopt;
        const std::string& log = program.log().text();
        // The space after the id keeps call 1 from matching the line of call 12.
        const auto navigated = logged_at(log, "POPUP POOL NAV: call_id=" + id + " ");
        const auto after_show = logged_at(log, "POPUP POOL REUSE: call_id=" + id + " ");
        program.close(call);
        if (i < kWarmup || !timeline || !navigated || !after_show)
            continue;
        const double fetch = timeline->value("fetch").toDouble();
        const double response = timeline->value("response").toDouble();
        const double interactive = timeline->value("interactive").toDouble();
        const double paint = timeline->value("paint").toDouble();
        const auto stamped = static_cast<double>(*shown);
        // The phases again join end to end, from the sending of the frame to the first paint. A
        // paint that was never recorded counts as 0 here and does not drop the call.
        traced.navigated.push_back(CallPhases{
            .host = *navigated - sent,
            .show = *after_show - *navigated,
            .to_request = fetch - *after_show,
            .request = response - fetch,
            .document = interactive - response,
            .page_script = stamped - interactive,
            .first_paint = paint > 0 ? paint - stamped : 0,
        });
    }
    return traced;
}

namespace {

// Works for both kinds of phases, since each row names its field through a pointer to member.
template <typename Phases>
std::string table_of(const std::vector<Phases>& calls,
                     const std::vector<std::pair<const char*, double Phases::*>>& phases)
{
    // Starts at the length of the heading "phase" and grows to the longest label, so the padding
    // below never gets a negative length.
    std::size_t width = 5;
    for (const auto& phase : phases)
        width = std::max(width, std::string(phase.first).size());
    const auto line = [&](const std::string& what, const std::string& p50, const std::string& p95) {
        return "| " + what + std::string(width - what.size(), ' ') + " | " + p50 + std::string(9 - p50.size(), ' ') +
               " | " + p95 + std::string(9 - p95.size(), ' ') + " |\n";
    };
    // The rule's dashes cover each column and the space on either side of it: width + 2, and 11
    // for the value columns of 9.
    std::string out = line("phase", "p50", "p95") + "|" + std::string(width + 2, '-') + "|-----------|-----------|\n";
    for (const auto& [what, member] : phases) {
        std::vector<double> values;
        for (const Phases& call : calls)
            values.push_back(call.*member);
        const auto median = percentile(values, 50);
        const auto high = percentile(values, 95);
        out += line(what, median ? fixed(*median, 1) + " ms" : "?", high ? fixed(*high, 1) + " ms" : "?");
    }
    return out + "(" + std::to_string(calls.size()) + " calls)\n";
}

}  // namespace

std::string phases_table(const TracedCalls& calls)
{
    std::string out;
    if (!calls.in_place.empty())
        out += "in place (the record handed to the standby's page):\n" +
               table_of<InPlacePhases>(
                   calls.in_place,
                   {
                       {"host: frame received, record built, handed to the standby's page", &InPlacePhases::host},
                       {"the window's show()", &InPlacePhases::show},
                       {"the page's script up to its perf.popup_shown stamp", &InPlacePhases::page_script},
                       {"then to the caller's name presented", &InPlacePhases::painted},
                   });
    // Also printed when both groups are empty, so that a trace without results still shows a
    // table, ending in "(0 calls)".
    if (!calls.navigated.empty() || calls.in_place.empty())
        out += "navigated (the standby loaded with the call's address):\n" +
               table_of<CallPhases>(
                   calls.navigated,
                   {
                       {"host: frame received, record built, standby asked to navigate", &CallPhases::host},
                       {"the window's show()", &CallPhases::show},
                       {"to the page request (old document leaves, navigation commits)", &CallPhases::to_request},
                       {"page request answered by the page scheme", &CallPhases::request},
                       {"document: bridge script, HTML, style sheet and scripts parsed", &CallPhases::document},
                       {"the page's script up to its perf.popup_shown stamp", &CallPhases::page_script},
                       {"then to the first contentful paint", &CallPhases::first_paint},
                   });
    return out;
}

}  // namespace quendal::bench
