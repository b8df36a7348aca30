// quendal-bench: measures the real program (the quendal built beside it) on its main road, each figure
// beside a bare QtWebEngine program measured in the same run, and prints a table. Run it through
// scripts/bench, which provides the Secret Service and a display.
//   --calls N          calls per latency series (default 40), after --warmup N calls not counted (2)
//   --startup-runs N   start-ups of each program (5)
//   --idle-settle S    seconds signed in before the idle window (60), --idle-window S its length (30)
//   --out FILE         also write the table there
//   --calls-log FILE   keep the log of the program that took the calls there (for reading its timings)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QThread>

#include "bench/child_process.h"
#include "bench/figures.h"
#include "bench/idle_usage.h"
#include "bench/popup_latency.h"
#include "bench/signed_in_program.h"
#include "bench/startup_time.h"

namespace quendal::bench {
namespace {

struct Options {
    int calls = 40;
    int warmup = 2;
    int startup_runs = 5;
    int idle_settle = 60;
    int idle_window = 30;
    std::string out;
    std::string calls_log;
};

Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == "--calls")
            o.calls = value.toInt();
        else if (key == "--warmup")
            o.warmup = value.toInt();
        else if (key == "--startup-runs")
            o.startup_runs = value.toInt();
        else if (key == "--idle-settle")
            o.idle_settle = value.toInt();
        else if (key == "--idle-window")
            o.idle_window = value.toInt();
        else if (key == "--out")
            o.out = value.toStdString();
        else if (key == "--calls-log")
            o.calls_log = value.toStdString();
    }
    return o;
}

void progress(const std::string& line)
{
    std::fprintf(stderr, "bench: %s\n", line.c_str());
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

std::string series_note(const char* name, const LatencySeries& series)
{
    const auto setup = percentile(series.setup_ms, 50);
    return std::string(name) + ": " + std::to_string(series.calls) + " calls measured, " +
           std::to_string(series.off_road) + " took the other road, " + std::to_string(series.lost) +
           " never reported; the host's own setup_ms (p50) " + (setup ? fixed(*setup, 0) : std::string("?"));
}

struct BareLatency {
    std::vector<double> navigate;
    std::vector<double> new_view;
};

// The bare program's navigations and new views, on its small page or with `pages` on our popup page.
BareLatency bare_latency(const Options& o, const std::string& pages = {})
{
    QTemporaryDir home;
    std::vector<std::string> args{"latency", std::to_string(o.calls), std::to_string(o.warmup)};
    if (!pages.empty())
        args.push_back(pages);
    ChildProcess bare(QUENDAL_BENCH_BARE_BINARY, args, webview_environment(home.path().toStdString()));
    BareLatency result;
    if (!bare.start())
        return result;
    for (std::string line; (line = bare.read_line(60000)) != "done" && !line.empty();) {
        const auto space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const double ms = std::atof(line.c_str() + space + 1);
        if (ms < 0)
            continue;
        (line.starts_with("navigate") ? result.navigate : result.new_view).push_back(ms);
    }
    return result;
}

std::vector<double> startups(const Options& o, const std::string& program, const std::vector<std::string>& args,
                             const std::string& page, const std::map<std::string, std::string>& env)
{
    std::vector<double> runs;
    for (int i = 0; i < o.startup_runs; ++i)
        if (const auto ms = startup_ms(program, args, page, env))
            runs.push_back(*ms);
    return runs;
}

std::string median_ms(const std::vector<double>& runs)
{
    const auto median = percentile(runs, 50);
    return median ? fixed(*median, 0) + " ms (n=" + std::to_string(runs.size()) + ")" : "no runs";
}

std::string megabytes(const MemoryUse& use)
{
    const auto mb = [](std::uint64_t kb) { return fixed(static_cast<double>(kb) / 1024.0, 0) + " MB"; };
    return mb(use.pss_kb) + " PSS (" + std::to_string(use.processes) + " processes; USS " + mb(use.uss_kb) + ", RSS " +
           mb(use.rss_kb) + ")";
}

int run(const Options& o)
{
    const std::string started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    const std::string load_before = load_average();
    test::FakeService service;
    if (!service.listen()) {
        progress("the fake service could not listen");
        return 1;
    }
    const std::map<std::string, std::string> service_env{
        {"QUENDAL_SERVICE_BASE_URL", service.base_url().toStdString()}};

    progress("start-up to the sign-in page, " + std::to_string(o.startup_runs) + " runs each");
    const auto ours_startup = startups(o, QUENDAL_BINARY, {}, "quendal://localhost/login.html", service_env);
    const auto bare_startup = startups(o, QUENDAL_BENCH_BARE_BINARY, {"startup"}, "file://", {});

    LatencySeries with_standby, without_standby;
    {
        progress("popups: " + std::to_string(o.calls) + " calls with a ready standby, then without one");
        SignedInProgram program(service, "bench-calls");
        if (!program.start()) {
            progress("the signed-in program did not connect its stream and ready a standby");
            return 1;
        }
        with_standby = popups_with_standby(program, o.calls, o.warmup);
        without_standby = popups_without_standby(program, o.calls, o.warmup);
        if (!o.calls_log.empty())
            std::ofstream(o.calls_log) << program.log().text();
    }
    progress("bare reference: navigations and new views");
    const BareLatency bare = bare_latency(o);
    progress("bare reference on our popup page");
    const BareLatency bare_popup = bare_latency(o, QUENDAL_PAGES_DIR);

    progress("idle: " + std::to_string(o.idle_settle) + " s signed in, then a " + std::to_string(o.idle_window) +
             " s window, beside the bare program holding the same two pages");
    service.reset();
    SignedInProgram idle_program(service, "bench-idle");
    QTemporaryDir bare_home;
    ChildProcess bare_hold(QUENDAL_BENCH_BARE_BINARY, {"hold", QUENDAL_PAGES_DIR},
                           webview_environment(bare_home.path().toStdString()));
    if (!idle_program.start() || !bare_hold.start() || bare_hold.read_line(60000) != "holding") {
        progress("the idle programs did not come up");
        return 1;
    }
    const auto idle = measure_idle({idle_program.pid(), bare_hold.pid()}, o.idle_settle, o.idle_window);
    const double pss_ratio =
        idle[1].memory.pss_kb ? static_cast<double>(idle[0].memory.pss_kb) / static_cast<double>(idle[1].memory.pss_kb)
                              : 0;

    const std::vector<Row> rows{
        {"frame to popup shown, ready standby", distribution(with_standby.samples_ms),
         distribution(bare.navigate) + " navigate", "p50 < 30 ms, p95 < 2 x p50",
         meets_latency(with_standby.samples_ms, 30)},
        {"frame to popup shown, no standby", distribution(without_standby.samples_ms),
         distribution(bare.new_view) + " new view", "p50 < 120 ms, p95 < 2 x p50",
         meets_latency(without_standby.samples_ms, 120)},
        {"idle CPU, signed in, no calls",
         fixed(idle[0].cpu_percent, 2) + " % (host " + fixed(idle[0].host_cpu_percent, 2) + " %)",
         fixed(idle[1].cpu_percent, 2) + " % (host " + fixed(idle[1].host_cpu_percent, 2) + " %)",
         "< 0.5 % of one core", idle[0].cpu_percent < 0.5 ? "yes" : "NO"},
        {"memory, warm-up + standby", megabytes(idle[0].memory), megabytes(idle[1].memory),
         "<= 1.3 x bare (now " + fixed(pss_ratio, 2) + " x)", pss_ratio > 0 && pss_ratio <= 1.3 ? "yes" : "NO"},
        {"start-up to sign-in page loaded, median", median_ms(ours_startup),
         median_ms(bare_startup) + " to its first page", "none", "-"},
    };

    std::string report =
        "Quendal bench, " + started + ", " + std::to_string(QThread::idealThreadCount()) + " cores, load average " +
        load_before + " at the start, " + load_average() + " at the end\n\n" + format_table(rows) + "\n" +
        series_note("ready standby", with_standby) + "\n" + series_note("no standby", without_standby) +
        "\nbare reference on our popup page (files, no bridge): navigate " + distribution(bare_popup.navigate) +
        ", new view " + distribution(bare_popup.new_view) + "\nprocesses of ours at the end:\n" + idle[0].processes +
        "processes of the bare reference at the end:\n" + idle[1].processes;
    std::fputs(report.c_str(), stdout);
    if (!o.out.empty())
        std::ofstream(o.out) << report;
    return 0;
}

}  // namespace
}  // namespace quendal::bench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return quendal::bench::run(quendal::bench::parse(app.arguments()));
}
