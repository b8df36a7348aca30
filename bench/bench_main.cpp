// quendal-bench: measures the real program (the quendal built beside it) on its main road, each figure
// beside a bare QtWebEngine program measured in the same run, the two sides interleaved, and prints a
// table of their ratios. Run it through scripts/bench, which provides the Secret Service and a display.
//   --calls N          calls per latency series (default 40), after --warmup N calls not counted (2)
//   --blocks N         blocks of consecutive rounds whose ratios give each ratio's spread (5)
//   --startup-runs N   start-ups of each program, taken in turn (5)
//   --idle-settle S    seconds signed in before the idle window (60), --idle-window S its length (30)
//   --memory-settle S  seconds between ringing calls and reading the memory (5)
//   --release-wait S   seconds between closing the popups and reading the memory again (60)
//   --burst N          calls coming and going one at a time before the last memory reading (24)
//   --out FILE         also write the table there
//   --calls-log FILE   keep the log of the program that took the calls there (for reading its timings)
//   --memory-log FILE  keep the log of the program measured idle and for memory growth there
//   --trace N          also trace N ready-standby calls in a program of their own (DevTools on), and
//                      print where their time goes (0: none, the default)
//   --chromium-trace DIR  also write a Chromium trace of one ready-standby call of ours and of one bare
//                      navigation to our popup page there (ours.json, bare.json)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QThread>

#include "bench/bare_reference.h"
#include "bench/call_trace.h"
#include "bench/child_process.h"
#include "bench/chromium_trace.h"
#include "bench/figures.h"
#include "bench/idle_usage.h"
#include "bench/interleaved_latency.h"
#include "bench/memory_growth.h"
#include "bench/paint_on_screen.h"
#include "bench/signed_in_program.h"
#include "bench/startup_time.h"

namespace quendal::bench {
namespace {

// The defaults stand for whatever the command line leaves out. An empty path, or a trace of 0,
// switches that optional output off in run().
struct Options {
    int calls = 40;
    int warmup = 2;
    int blocks = 5;
    int startup_runs = 5;
    int idle_settle = 60;
    int idle_window = 30;
    int memory_settle = 5;
    int release_wait = 60;
    int burst = 24;
    std::string out;
    std::string calls_log;
    int trace = 0;
    std::string memory_log;
    std::string chromium_trace;
};

// Reads the arguments as pairs of key and value, so each option needs a value. A key it does not
// know is passed over together with its value.
Options parse(const QStringList& args)
{
    Options o;
    // The map points into `o`, so that one lookup in the loop serves all of these counts. The
    // pointers hold only while this local `o` does.
    const std::map<QString, int*> numbers{
        {"--calls", &o.calls},
        {"--warmup", &o.warmup},
        {"--blocks", &o.blocks},
        {"--startup-runs", &o.startup_runs},
        {"--idle-settle", &o.idle_settle},
        {"--idle-window", &o.idle_window},
        {"--memory-settle", &o.memory_settle},
        {"--release-wait", &o.release_wait},
        {"--burst", &o.burst},
    };
    // Starts at 1 to skip the program's name. The bound keeps the value's index inside the list:
    // with "--calls 10 --blocks" the size is 4, so the loop reads the first pair and ignores the
    // lone key.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        // A value that is not a number becomes 0 here, as toInt() gives 0 when it cannot convert.
        if (const auto number = numbers.find(key); number != numbers.end())
            *number->second = value.toInt();
        else if (key == "--out")
            o.out = value.toStdString();
        else if (key == "--trace")
            o.trace = value.toInt();
        else if (key == "--calls-log")
            o.calls_log = value.toStdString();
        else if (key == "--chromium-trace")
            o.chromium_trace = value.toStdString();
        else if (key == "--memory-log")
            o.memory_log = value.toStdString();
    }
    return o;
}

// Goes to stderr, so that stdout carries nothing but the report and can be redirected by itself.
void progress(const std::string& line)
{
    std::fprintf(stderr, "bench: %s\n", line.c_str());
}

// Takes the first two fields of /proc/loadavg. If the file cannot be read both stay empty and only
// the labels remain.
std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

// The counts are printed beside the table so that a reader can tell how many calls its figures
// rest on, and how many went another way or got lost.
std::string series_note(const char* name, const LatencySeries& series)
{
    const auto setup = percentile(series.setup_ms, 50);
    return std::string(name) + ": " + std::to_string(series.calls) + " calls measured, " +
           std::to_string(series.off_road) + " took the other road, " + std::to_string(series.lost) +
           " never reported; the host's own setup_ms (p50) " + (setup ? fixed(*setup, 0) : std::string("?"));
}

std::string in_place_note(const LatencySeries& series)
{
    return "ready standby in place: " + std::to_string(samples(series.in_place).size()) + " of " +
           std::to_string(series.calls) + " calls drawn by the standby's page from the record handed to it, " +
           std::to_string(series.loaded_unanswered) +
           " loaded with their address after no answer; the record handed over to the page's answer " +
           distribution(samples(series.handed_to_answer));
}

// The count is of the samples behind the median, not of the runs asked for, so a start-up that
// gave no sample shows as a smaller n.
std::string median_ms(const Rounds& runs)
{
    const auto median = percentile(samples(runs), 50);
    return median ? fixed(*median, 0) + " ms (n=" + std::to_string(samples(runs).size()) + ")" : "no runs";
}

// Takes kilobytes, as the memory readings and the cost per popup come: 51200 gives "50 MB".
std::string mb(double kb)
{
    return fixed(kb / 1024.0, 0) + " MB";
}

// PSS comes first because the ratios and targets are built on it. It divides shared pages among
// the processes that map them, so a sum over several processes does not count them repeatedly, as
// a sum of RSS does.
std::string megabytes(const MemoryUse& use)
{
    return mb(static_cast<double>(use.pss_kb)) + " PSS (" + std::to_string(use.processes) + " processes; USS " +
           mb(static_cast<double>(use.uss_kb)) + ", RSS " + mb(static_cast<double>(use.rss_kb)) + ")";
}

// Our PSS over another's, or nothing when the other could not be read.
std::optional<double> pss_ratio(const MemoryUse& ours, const MemoryUse& other)
{
    // A zero reading has to stop here, or the division would give infinity and be printed as a
    // ratio. Callers show the empty result as "?".
    if (other.pss_kb == 0)
        return std::nullopt;
    return static_cast<double>(ours.pss_kb) / static_cast<double>(other.pss_kb);
}

std::string times(const std::optional<double>& ratio)
{
    return ratio ? fixed(*ratio, 2) + " x" : "?";
}

// The latency rows: ours against the bare reference on our popup page.
Row latency_row(const std::string& what, const SideBySide& figures, const char* bare_kind, int blocks, double limit)
{
    // The ratio is built from the rounds and not from the flat samples, because it is also taken
    // for each block of consecutive rounds. The target has two halves: with a limit of 1.25 and a
    // bare median of 40 ms, our median may reach 50 ms, and our p95 may reach 1.5 times our own
    // median.
    const auto ratio = median_ratio(figures.ours.rounds, figures.bare_popup, blocks);
    return {what,
            distribution(figures.ours.samples_ms),
            distribution(samples(figures.bare_popup)) + " " + bare_kind + " our page",
            ratio_text(ratio),
            "p50 <= " + fixed(limit, 2) + " x bare, p95 <= 1.5 x p50",
            meets_ratio(figures.ours.rounds, ratio, limit, 1.5)};
}

// Our rounds that gave in-place samples, the other side's rounds beside them.
SideBySide in_place_only(const SideBySide& figures)
{
    // Starts from a full copy to keep the other side's rounds, then replaces our rounds, samples
    // and paints together, since the row takes its distribution from the samples and its ratio
    // from the rounds. The remaining counts still describe the whole series, so the notes below
    // the table are made from the original figures.
    SideBySide in_place = figures;
    in_place.ours.rounds = figures.ours.in_place;
    in_place.ours.samples_ms = samples(figures.ours.in_place);
    in_place.ours.painted = figures.ours.in_place_painted;
    return in_place;
}

// A row of the caller's paint: ours against `other` (whose rounds were taken beside ours), met only
// when the display confirmed a paint that the page reported.
Row paint_row(const std::string& what, const Rounds& ours, const Rounds& other, const std::string& other_what,
              int blocks, double limit, const PaintOnScreen& screen)
{
    // The distributions and the ratio are printed whether or not the display confirmed the paint;
    // only the verdict depends on it. With a limit of 2 and a median of 16 ms on the other side,
    // our median may be 32 ms.
    const auto ratio = median_ratio(ours, other, blocks);
    return {what,
            distribution(samples(ours)),
            distribution(samples(other)) + " " + other_what,
            ratio_text(ratio),
            "p50 <= " + fixed(limit, 2) + " x " + other_what + ", p95 <= 1.5 x p50",
            screen.confirmed() ? meets_ratio(ours, ratio, limit, 1.5) : "NO (not on screen)"};
}

// A row of the bare reference alone.
Row bare_row(const std::string& what, const Rounds& bare)
{
    return {what, "-", distribution(samples(bare)), "-", "none", "-"};
}

// Either time may be missing, in which case it prints as "?" and the rest of the note still tells
// what was seen.
std::string screen_note(const PaintOnScreen& screen)
{
    const auto ms = [](const std::optional<double>& v) { return v ? fixed(*v, 1) + " ms" : std::string("?"); };
    return "caller's paint on the display (one more ready-standby call, its popup's area captured from the X "
           "server): the page reported the name presented " +
           ms(screen.reported_ms) + " after the frame, the display showed the popup's final picture " +
           ms(screen.screen_ms) + " after it; " + screen.note + "; confirmed " + yes_no(screen.confirmed());
}

// Divides the same rounds of ours that the table's row uses by the bare rounds on the small page,
// so this ratio differs from the row's only in its bare side.
std::string small_page_note(const char* name, const SideBySide& figures, const char* bare_kind, int blocks)
{
    return std::string(name) + ", bare reference on the small page: " + bare_kind + " " +
           distribution(samples(figures.bare_small)) + ", ours / bare " +
           ratio_text(median_ratio(figures.ours.rounds, figures.bare_small, blocks));
}

// Our CPU and the bare one with each count of popups standing: "1: 3 % / 2 %, 2: ...".
std::string standing_cpu(const MemoryGrowth& growth)
{
    // The three lists run in parallel: entry i of each CPU list belongs to the count at
    // standing[i].
    std::string text;
    for (std::size_t i = 0; i < growth.ours_cpu.size(); ++i)
        text += (i ? ", " : "") + std::to_string(growth.standing[i]) + ": " + fixed(growth.ours_cpu[i], 0) + " % / " +
                fixed(growth.bare_cpu[i], 0) + " %";
    return text;
}

// Turns the growth readings into rows: one for each count of popups, then the cost of an extra
// popup, the memory once all are closed, and the state after the burst. The readings must be
// parallel to `standing`, which must hold at least one count, as its first and last entries are
// used in the labels.
std::vector<Row> memory_growth_rows(const MemoryGrowth& growth)
{
    std::vector<Row> rows;
    std::vector<double> ours_pss, bare_pss;
    for (std::size_t i = 0; i < growth.ours.size(); ++i) {
        const int count = growth.standing[i];
        const std::string n = std::to_string(count);
        rows.push_back({"memory, " + n + (count == 1 ? " popup" : " popups") + " standing", megabytes(growth.ours[i]),
                        megabytes(growth.bare[i]) + " " + n + (count == 1 ? " view" : " views"),
                        times(pss_ratio(growth.ours[i], growth.bare[i])), "none", "-"});
        // Kept in kilobytes and as doubles for the cost per step below, in the same order as
        // `standing`.
        ours_pss.push_back(static_cast<double>(growth.ours[i].pss_kb));
        bare_pss.push_back(static_cast<double>(growth.bare[i].pss_kb));
    }
    // As the row's label puts it, the cost is the growth between the first and last count over the
    // popups added. With 1 to 8 standing, going from 200 MB to 550 MB is 350 MB over 7 popups, or
    // 50 MB each.
    const auto ours_step = cost_per_step(growth.standing, ours_pss);
    const auto bare_step = cost_per_step(growth.standing, bare_pss);
    const std::string step_what = "memory per extra popup, PSS (at " + std::to_string(growth.standing.back()) +
                                  " - at " + std::to_string(growth.standing.front()) + ") / " +
                                  std::to_string(growth.standing.back() - growth.standing.front());
    // The test for a positive bare step guards the division alone. The verdict compares the two
    // steps directly, so it is still given when the ratio shows "?".
    rows.push_back({step_what, ours_step ? mb(*ours_step) : "?", bare_step ? mb(*bare_step) + " per view" : "?",
                    ours_step && bare_step && *bare_step > 0 ? times(*ours_step / *bare_step) : "?",
                    "<= 1 x bare's per view", ours_step && bare_step ? yes_no(*ours_step <= *bare_step) : "?"});
    rows.push_back({"memory after all " + std::to_string(growth.standing.back()) + " closed",
                    megabytes(growth.ours_closed), megabytes(growth.bare_closed) + " no view",
                    times(pss_ratio(growth.ours_closed, growth.bare_closed)), "none", "-"});
    // The program's idle figure is the one signed in before any of these calls.
    const auto burst_ratio = pss_ratio(growth.ours_after_burst, growth.ours_signed_in);
    // This row is measured against ourselves, so the bare column stays empty. From 200 MB signed
    // in, 230 MB after the burst is 1.15 and meets the target, while 250 MB is 1.25 and does not.
    rows.push_back({"memory after a burst of " + std::to_string(growth.burst_calls) + " calls",
                    megabytes(growth.ours_after_burst), "-", "-",
                    "<= 1.2 x ours idle, no call yet (now " + times(burst_ratio) + ")",
                    burst_ratio ? yes_no(*burst_ratio <= 1.2) : "?"});
    rows.push_back({"idle CPU after the burst", fixed(growth.ours_cpu_after_burst, 2) + " %", "-", "-",
                    "< 0.5 % of one core", yes_no(growth.ours_cpu_after_burst < 0.5)});
    return rows;
}

// Takes the measurements one after another against one fake service and formats everything at the
// end. A result of 1 means that the service or a program did not come up, and no report is printed
// then. A missed target shows only in the table and still returns 0.
int run(const Options& o)
{
    // The time and the load are read before anything is started, since the load at the end
    // includes the bench's own work.
    const std::string started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    const std::string load_before = load_average();
    // Declared ahead of the programs that use it, so that it is destroyed after them. It has to
    // listen before its address is passed on below.
    test::FakeService service;
    if (!service.listen()) {
        progress("the fake service could not listen");
        return 1;
    }
    const std::map<std::string, std::string> service_env{
        {"QUENDAL_SERVICE_BASE_URL", service.base_url().toStdString()}};

    progress("start-up to the sign-in page, " + std::to_string(o.startup_runs) + " runs each, ours and bare in turn");
    const StartupRounds startup = startups_side_by_side(o.startup_runs, service_env);

    SideBySide with_standby, without_standby;
    PaintOnScreen on_screen;
    {
        // Both programs live only in this block, so they are gone before the idle window and the
        // memory readings, which they would otherwise share the machine with.
        progress("popups: " + std::to_string(o.calls) +
                 " calls with a ready standby, then without one, each followed by the bare reference's turn");
        SignedInProgram program(service, "bench-calls", {}, true);
        BareReference bare;
        // The bare reference is started only once ours is up, and a failure of either ends the
        // run, since the series need both sides.
        if (!program.start() || !bare.start()) {
            progress("the signed-in program (its stream and a ready standby) or the bare reference did not come up");
            return 1;
        }
        with_standby = ready_standby_side_by_side(program, bare, o.calls, o.warmup);
        progress("the caller's paint on the display: one ready-standby call watched on the X server");
        // Done between the two series, on the same signed-in program that just took the
        // ready-standby calls. Its one result decides the verdict of each paint row, including the
        // one without a standby.
        on_screen = paint_on_screen(program);
        without_standby = no_standby_side_by_side(program, bare, o.calls, o.warmup);
        // Has to be written inside the block, as the log is read from the program that ends with
        // it.
        if (!o.calls_log.empty())
            std::ofstream(o.calls_log) << program.log().text();
    }

    std::string trace;
    if (o.trace > 0) {
        progress("trace: " + std::to_string(o.trace) + " ready-standby calls in a program read over DevTools");
        // The service is shared by the programs that sign in one after another, so it is reset
        // before each further one.
        service.reset();
        // Kept as text until the report is complete, so that it is printed after the tables and
        // notes and not in the middle of the run.
        trace = "\nwhere the time of a ready-standby call goes (a program of its own, DevTools on):\n" +
                phases_table(trace_ready_standby_calls(service, o.trace));
    }

    if (!o.chromium_trace.empty()) {
        progress("Chromium trace of one ready-standby call and one bare navigation, into " + o.chromium_trace);
        service.reset();
        // A failure here is only reported, because no figure in the table depends on this trace.
        if (const std::string failed = trace_paint_of_one_call(service, o.chromium_trace); !failed.empty())
            progress("the Chromium trace failed: " + failed);
    }

    progress("idle: " + std::to_string(o.idle_settle) + " s signed in, then a " + std::to_string(o.idle_window) +
             " s window, beside the bare program holding the same two pages");
    service.reset();
    // Declared outside the block below because the memory growth goes on with this same program.
    // Its signed-in state before any call is what the burst is later compared with.
    SignedInProgram idle_program(service, "bench-idle");
    std::vector<IdleFigures> idle;
    {
        // The directory is declared before the child that uses it as its home, so it is removed
        // only after the child object is gone.
        QTemporaryDir bare_home;
        ChildProcess bare_hold(QUENDAL_BENCH_BARE_BINARY, {"hold", QUENDAL_PAGES_DIR},
                               webview_environment(bare_home.path().toStdString()));
        // This child runs in its "hold" mode: it reports once that its pages stand and is sent no
        // commands, so nothing disturbs it during the window.
        if (!idle_program.start() || !bare_hold.start() || bare_hold.read_line(60000) != "holding") {
            progress("the idle programs did not come up");
            return 1;
        }
        // The order of the pids fixes the order of the results: idle[0] is ours and idle[1] is the
        // bare one wherever they are used below.
        idle = measure_idle({idle_program.pid(), bare_hold.pid()}, o.idle_settle, o.idle_window);
    }

    progress(
        "memory growth: 1, 2, 4 and 8 calls ringing at once beside as many bare views, all closed, then a burst "
        "of " +
        std::to_string(o.burst) + " calls");
    // A fresh program that takes commands, started only after the idle window so that it adds
    // nothing to those readings.
    BareReference bare_views;
    if (!bare_views.start()) {
        progress("the bare reference did not come up");
        return 1;
    }
    // Must follow the idle measurement, since its calls would end the state without calls that the
    // idle rows describe.
    const MemoryGrowth growth =
        measure_memory_growth(idle_program, bare_views, o.memory_settle, o.release_wait, o.burst);
    if (!o.memory_log.empty())
        std::ofstream(o.memory_log) << idle_program.log().text();

    // Worked out ahead of the table because each of these two is used twice in its row, for the
    // printed ratio and for the verdict.
    const auto startup_ratio = median_ratio(startup.ours, startup.bare, o.blocks);
    const auto idle_pss_ratio = pss_ratio(idle[0].memory, idle[1].memory);
    // The limits differ with what stands on the other side: 1.25 against a bare navigation to our
    // page, 1.0 against a new view, and 2.0 against the floor, where the bare view was painted
    // before. Rows that only inform have "none" as their target and "-" as their verdict.
    std::vector<Row> rows{
        latency_row("frame to popup shown, ready standby", with_standby, "navigate", o.blocks, 1.25),
        latency_row("frame to popup shown, no standby", without_standby, "new view", o.blocks, 1.0),
        paint_row("frame to caller painted, ready standby", with_standby.ours.painted, with_standby.bare_popup_painted,
                  "bare navigate", o.blocks, 1.0, on_screen),
        paint_row("frame to caller painted, ready standby, against the floor", with_standby.ours.painted,
                  with_standby.floor, "floor", o.blocks, 2.0, on_screen),
        latency_row("frame to popup shown, ready standby, in place", in_place_only(with_standby), "navigate", o.blocks,
                    1.25),
        paint_row("frame to caller painted, ready standby, in place, against the floor",
                  with_standby.ours.in_place_painted, with_standby.floor, "floor", o.blocks, 2.0, on_screen),
        {"ready standby in place: record handed over to the page's answer",
         distribution(samples(with_standby.ours.handed_to_answer)), "-", "-", "none", "-"},
        paint_row("frame to caller painted, no standby", without_standby.ours.painted,
                  without_standby.bare_popup_painted, "bare new view", o.blocks, 1.0, on_screen),
        bare_row("bare navigate: hidden view to our page, caller painted", with_standby.bare_popup_painted),
        bare_row("bare new view on our page, caller painted", without_standby.bare_popup_painted),
        bare_row("floor: bare painted hidden view shown, one text changed, painted", with_standby.floor),
        {"idle CPU, signed in, no calls",
         fixed(idle[0].cpu_percent, 2) + " % (host " + fixed(idle[0].host_cpu_percent, 2) + " %)",
         fixed(idle[1].cpu_percent, 2) + " % (host " + fixed(idle[1].host_cpu_percent, 2) + " %)", "-",
         "< 0.5 % of one core", yes_no(idle[0].cpu_percent < 0.5)},
        {"memory, warm-up + standby", megabytes(idle[0].memory), megabytes(idle[1].memory), times(idle_pss_ratio),
         "<= 1.3 x bare", idle_pss_ratio ? yes_no(*idle_pss_ratio <= 1.3) : "?"},
        {"start-up to sign-in page loaded, median", median_ms(startup.ours), median_ms(startup.bare) + " first page",
         ratio_text(startup_ratio), "<= 1.2 x bare", startup_ratio ? yes_no(startup_ratio->whole <= 1.2) : "?"},
    };
    // The loop keeps the returned vector alive until it ends, so its rows can be moved out.
    for (Row& row : memory_growth_rows(growth))
        rows.push_back(std::move(row));

    // Put together only after the last measurement, so the second load average describes the
    // machine as the bench leaves it. The notes give what the table's columns have no room for:
    // the counts behind each series, the small page and the process lists.
    std::string report =
        "Quendal bench, " + started + ", " + std::to_string(QThread::idealThreadCount()) + " cores, load average " +
        load_before + " at the start, " + load_average() + " at the end\n\n" + format_table(rows) +
        "\nours / bare: our median over the bare median over the whole run; in brackets the lowest and highest "
        "of the same ratio in each of up to " +
        std::to_string(o.blocks) + " blocks of consecutive rounds\n" + series_note("ready standby", with_standby.ours) +
        "\n" + in_place_note(with_standby.ours) + "\n" + series_note("no standby", without_standby.ours) + "\n" +
        screen_note(on_screen) + "\n" + small_page_note("ready standby", with_standby, "navigate", o.blocks) + "\n" +
        small_page_note("no standby", without_standby, "new view", o.blocks) + "\n" +
        "memory growth: ours signed in before the calls " + megabytes(growth.ours_signed_in) + "; after the burst " +
        times(pss_ratio(growth.ours_after_burst, growth.ours_signed_in)) + " that; " + std::to_string(growth.lost) +
        " popups never reported; each reading " + std::to_string(o.memory_settle) + " s after the calls rang, " +
        std::to_string(o.release_wait) +
        " s after they closed\nCPU while the popups stand, ours / bare, percent of one core: " + standing_cpu(growth) +
        "\nprocesses of ours with " + std::to_string(growth.standing.back()) + " popups standing:\n" +
        growth.ours_processes + "processes of ours at the end of the idle window:\n" + idle[0].processes +
        "processes of the bare reference at the end of the idle window:\n" + idle[1].processes;
    // Added before either output is written, so that stdout and the file get the same text.
    report += trace;
    std::fputs(report.c_str(), stdout);
    if (!o.out.empty())
        std::ofstream(o.out) << report;
    return 0;
}

}  // namespace
}  // namespace quendal::bench

// The application object comes first, as its arguments() are what the options are read from. The
// exit status is whatever run() returns.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return quendal::bench::run(quendal::bench::parse(app.arguments()));
}
