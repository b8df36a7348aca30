/*
 * Records a Chromium trace of one popup paint in our program and of one in the bare reference. For
 * each side a program is started and warmed up, the popup's page target is found, and trace()
 * connects to it, starts tracing, runs the given step and writes the gathered events as JSON. The
 * object of our program is destroyed before the bare one is made. Failures travel as text, with an
 * empty string for success.
 */
#include "bench/chromium_trace.h"

#include <fstream>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "bench/caller_paint.h"
#include "bench/signed_in_program.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program.h"

namespace quendal::bench {

namespace {

using namespace std::chrono_literals;

constexpr const char* kCategories =
    "devtools.timeline,disable-by-default-devtools.timeline,disable-by-default-devtools.timeline.frame,"
    "blink,blink.user_timing,loading,navigation,cc,viz,gpu,benchmark,toplevel,input,latencyInfo,"
    "disable-by-default-cc.debug.scheduler,disable-by-default-cc.debug.scheduler.frames,"
    "disable-by-default-viz.surface_id_flow";

// Traces what `act` sets off, seen from the page target at `socket`, and writes it to `path`. Returns
// what failed, empty when nothing did.
std::string trace(const std::string& socket, const std::string& path, const std::function<bool()>& act)
{
    test::DevtoolsPage page;
    if (!page.connect(socket))
        return "no DevTools connection";
    QJsonArray events;
    bool complete = false;
    // Set before tracing starts, so that no message is missed. With ReportEvents the events come
    // in batches of dataCollected, and tracingComplete follows the last.
    page.on_event = [&](const QJsonObject& message) {
        const QString method = message.value("method").toString();
        if (method == "Tracing.dataCollected")
            for (const auto& event : message.value("params").toObject().value("value").toArray())
                events.append(event);
        else if (method == "Tracing.tracingComplete")
            complete = true;
    };
    if (!page.call("Tracing.start", {{"categories", kCategories}, {"transferMode", "ReportEvents"}}))
        return "tracing did not start";
    const bool acted = act();
    page.call("Tracing.end");
    // Tracing.end only asks for the end and the events arrive after it, so the file waits for
    // tracingComplete, or for 30 seconds at most. It is written even when the step failed.
    test::wait_until([&] { return complete; }, 30s);
    std::ofstream(path)
        << QJsonDocument(QJsonObject{{"traceEvents", events}}).toJson(QJsonDocument::Compact).toStdString();
    if (!acted)
        return "the traced step failed";
    return complete ? "" : "the trace did not complete";
}

// A popup page with no record in its address, which tells the waiting standby from a popup that
// was navigated to a call.
bool is_standby_popup(const test::DevtoolsTarget& target)
{
    return target.url.find("popup.html") != std::string::npos && target.url.find("data=") == std::string::npos;
}

}  // namespace

std::string trace_paint_of_one_call(test::FakeService& service, const std::string& dir)
{
    std::string ours;
    {
        SignedInProgram program(service, "bench-chromium-trace", {}, true);
        if (!program.start())
            return "ours did not start";
        // Two calls first, as the timed series has its warm-up.
        for (int i = 0; i < 2; ++i) {
            if (!program.wait_ready_and_settled())
                return "ours had no standby";
            const test::FakeCall call = program.next_call();
            program.push(test::lifecycle_frame("open", call));
            if (const auto shown = program.shown_at(call))
                program.painted_at(call, *shown);
            program.close(call);
        }
        if (!program.wait_ready_and_settled())
            return "ours had no standby";
        // Looked up before the call, as a standby that navigates to a record no longer matches
        // is_standby_popup.
        const auto standby = test::wait_for_devtools_page(program.devtools_port(), is_standby_popup, 10s);
        if (!standby)
            return "ours: no DevTools target for the standby";
        ours = trace(standby->socket, dir + "/ours.json", [&] {
            const test::FakeCall call = program.next_call();
            program.push(test::lifecycle_frame("open", call));
            const auto shown = program.shown_at(call);
            // The condition never holds, so this is a plain pause that keeps the frames after the
            // stamp in the trace before the popup closes.
            test::wait_until([] { return false; }, 700ms);
            program.close(call);
            return shown.has_value();
        });
    }
    BareReference bare(true);
    if (!bare.start())
        return "the bare program did not start";
    // This navigation puts the view on the popup page, so that there is a target to connect to;
    // the second one is traced.
    bare.navigate(BarePage::popup, 1);
    // The bare program has one view on our popup page.
    const auto standby = test::wait_for_devtools_page(
        bare.devtools_port(),
        [](const test::DevtoolsTarget& target) { return target.url.find("popup.html") != std::string::npos; }, 10s);
    const std::string bare_failed = !standby ? "no DevTools target" : trace(standby->socket, dir + "/bare.json", [&] {
        return bare.navigate(BarePage::popup, 2).painted.has_value();
    });
    // A failed trace of ours does not stop the bare one, so both texts can appear, joined by a
    // semicolon.
    std::string failed;
    if (!ours.empty())
        failed = "ours: " + ours;
    if (!bare_failed.empty())
        failed += (failed.empty() ? "bare: " : "; bare: ") + bare_failed;
    return failed;
}

}  // namespace quendal::bench
