#include "bench/soak.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/fake_service/call_frames.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program.h"
#include "tests/support/signed_in_home.h"

namespace quendal::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStreamPath = "/v1/quendal/ws";
constexpr const char* kLookupPath = "/v1/quendal/integration";
constexpr double kPssLimit = 1.2;

void say(const std::string& line)
{
    std::fprintf(stderr, "soak: %s\n", line.c_str());
    std::fflush(stderr);
}

int count_entries(const fs::path& folder)
{
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

int thread_count(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return 0;
}

std::uint64_t log_bytes(const std::string& data_dir)
{
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data_dir, ec))
        if (entry.path().filename().string().rfind("quendal.log", 0) == 0)
            total += entry.file_size(ec);
    return total;
}

std::string process_lines(int root)
{
    std::string lines;
    for (const int pid : process_tree(root))
        lines += memory_line(pid) + "\n";
    return lines;
}

std::size_t upgrades(const test::FakeService& service)
{
    return static_cast<std::size_t>(std::count_if(service.requests().begin(), service.requests().end(),
                                                  [](const auto& r) { return r.websocket_upgrade; }));
}

// The day's mix, one scene at a time.
enum class Scene { AnsweredCallerEnds, AnsweredAgentEnds, Declined, GivenUp, TwoRinging, ThreeRinging };

Scene pick_scene(std::mt19937& random)
{
    // Weights of a working day: most calls answered, a few declined or given up, now and then two or
    // three ringing at once.
    std::discrete_distribution<int> pick({30, 20, 12, 12, 6, 3});
    return static_cast<Scene>(pick(random));
}

enum class Fault { ServerClose, RefusedUpgrade, LookupError, SlowLookup };
constexpr Fault kFaults[] = {Fault::ServerClose, Fault::RefusedUpgrade, Fault::LookupError, Fault::SlowLookup};

const char* fault_name(Fault fault)
{
    switch (fault) {
        case Fault::ServerClose:
            return "server close";
        case Fault::RefusedUpgrade:
            return "refused upgrade";
        case Fault::LookupError:
            return "CRM lookup 500";
        case Fault::SlowLookup:
            return "slow CRM (4 s)";
    }
    return "";
}

class Soak {
public:
    Soak(SignedInProgram& program, test::FakeService& service) : program_(program), service_(service) {}

    SoakSample sample()
    {
        SoakSample s;
        const int pid = program_.pid();
        s.program = memory_use(process_tree(pid));
        s.host = memory_use({pid});
        s.descriptors = count_entries("/proc/" + std::to_string(pid) + "/fd");
        s.threads = thread_count(pid);
        s.log_bytes = log_bytes(program_.home().data_dir());
        if (program_.devtools_port())
            for (const auto& page : test::devtools_pages(program_.devtools_port()))
                s.pages.push_back(page.url);
        return s;
    }

    // Rings `count` calls at once and waits until each says it is shown.
    std::vector<test::FakeCall> ring(int count)
    {
        std::vector<test::FakeCall> calls;
        for (int i = 0; i < count; ++i) {
            calls.push_back(program_.next_call());
            program_.push(test::lifecycle_frame("open", calls.back(), 1));
        }
        for (const auto& call : calls)
            if (!program_.shown_at(call))
                ++missing_;
        return calls;
    }

    void answer(test::FakeCall& call)
    {
        call.state = "answered";
        call.answered = true;
        program_.push(test::lifecycle_frame("update", call, 2));
        test::wait_until([] { return false; }, 200ms);
    }

    void end(const test::FakeCall& call) { program_.push(test::lifecycle_frame("close", call, 3)); }

    void play(Scene scene, std::mt19937& random)
    {
        switch (scene) {
            case Scene::AnsweredCallerEnds:
            case Scene::AnsweredAgentEnds: {
                auto calls = ring(1);
                answer(calls[0]);
                end(calls[0]);
                break;
            }
            case Scene::Declined:
            case Scene::GivenUp: {
                auto calls = ring(1);
                end(calls[0]);
                break;
            }
            case Scene::TwoRinging:
            case Scene::ThreeRinging: {
                auto calls = ring(scene == Scene::TwoRinging ? 2 : 3);
                answer(calls[0]);
                std::shuffle(calls.begin(), calls.end(), random);
                for (const auto& call : calls)
                    end(call);
                break;
            }
        }
        rung_ += scene == Scene::TwoRinging ? 2 : scene == Scene::ThreeRinging ? 3 : 1;
    }

    bool stream_back(std::size_t upgrades_before)
    {
        return test::wait_until([&] { return upgrades(service_) > upgrades_before && !service_.websockets().empty(); },
                                120s);
    }

    // The fault happens before the next scene; lookup faults last for that scene only.
    void fault(Fault fault, std::mt19937& random)
    {
        say("fault: " + std::string(fault_name(fault)) + " before call " + std::to_string(rung_ + 1));
        const std::size_t before = upgrades(service_);
        switch (fault) {
            case Fault::ServerClose:
                service_.close_websockets(QWebSocketProtocol::CloseCodeGoingAway);
                if (!stream_back(before))
                    say("the stream did not come back after the server closed it");
                break;
            case Fault::RefusedUpgrade:
                service_.on_upgrade(kStreamPath, [](const test::RecordedRequest&) {
                    return test::UpgradeReply{503, R"({"error":"unavailable"})", false};
                });
                service_.close_websockets(QWebSocketProtocol::CloseCodeGoingAway);
                test::wait_until([&] { return upgrades(service_) > before; }, 120s);
                test::accept_stream(service_, program_.home().token());
                if (!stream_back(before + 1))
                    say("the stream did not come back after a refused upgrade");
                break;
            case Fault::LookupError:
            case Fault::SlowLookup: {
                test::Reply reply = fault == Fault::LookupError ? test::Reply::json(500, R"({"error":"crm down"})")
                                                                : test::Reply::json(200, R"({"contacts":[]})");
                if (fault == Fault::SlowLookup)
                    reply.delay = 4s;
                service_.on("GET", kLookupPath, reply);
                play(Scene::AnsweredCallerEnds, random);
                service_.on("GET", kLookupPath, test::Reply::json(404, R"({"error":"not found"})"));
                break;
            }
        }
        ++faults_;
    }

    int rung() const { return rung_; }
    int faults() const { return faults_; }
    int missing() const { return missing_; }

private:
    SignedInProgram& program_;
    test::FakeService& service_;
    int rung_ = 0;
    int faults_ = 0;
    int missing_ = 0;
};

// Per call id of the run, how many times its popup said it was shown.
std::map<std::int64_t, int> shown_counts(const std::string& log)
{
    std::map<std::int64_t, int> counts;
    const std::string marker = "perf.popup_shown call_id=";
    for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
        ++counts[std::atoll(log.c_str() + at + marker.size())];
    return counts;
}

std::string page_lines(const std::vector<std::string>& pages)
{
    std::string lines;
    for (const auto& page : pages)
        lines += "  " + page.substr(0, 160) + "\n";
    return lines;
}

std::string mb(std::uint64_t kb)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
    return text;
}

}  // namespace

double SoakFigures::pss_ratio() const
{
    return idle.program.pss_kb == 0
               ? 0
               : static_cast<double>(after.program.pss_kb) / static_cast<double>(idle.program.pss_kb);
}

bool SoakFigures::passed() const
{
    return calls > 0 && missing == 0 && duplicated == 0 && left == 0 && script_errors == 0 && pss_ratio() <= kPssLimit;
}

std::string SoakFigures::table() const
{
    std::ostringstream out;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", pss_ratio());
    const double per_call = calls ? static_cast<double>(after.log_bytes - idle.log_bytes) / calls / 1024.0 : 0;
    const auto growth = [&](std::uint64_t a, std::uint64_t b) {
        char text[64];
        std::snprintf(text, sizeof text, "%+.1f KB a call", calls ? (static_cast<double>(b) - a) / calls : 0.0);
        return std::string(text);
    };
    char log_text[64];
    std::snprintf(log_text, sizeof log_text, "%.2f KB a call", per_call);
    out << "| figure | idle | 30 s after the last call | |\n|---|---|---|---|\n"
        << "| calls rung (faults among them) | | " << calls << " (" << faults << ") | |\n"
        << "| popups never shown / shown twice / left open | | " << missing << " / " << duplicated << " / " << left
        << " | |\n"
        << "| script errors on the pages | | " << script_errors << " | |\n"
        << "| PSS, program | " << mb(idle.program.pss_kb) << " | " << mb(after.program.pss_kb) << " | " << ratio
        << "x (limit " << kPssLimit << "x), " << growth(idle.program.pss_kb, after.program.pss_kb) << " |\n"
        << "| USS, program | " << mb(idle.program.uss_kb) << " | " << mb(after.program.uss_kb) << " | "
        << growth(idle.program.uss_kb, after.program.uss_kb) << " |\n"
        << "| PSS, host process | " << mb(idle.host.pss_kb) << " | " << mb(after.host.pss_kb) << " | "
        << growth(idle.host.pss_kb, after.host.pss_kb) << " |\n"
        << "| descriptors, host | " << idle.descriptors << " | " << after.descriptors << " | |\n"
        << "| threads, host | " << idle.threads << " | " << after.threads << " | |\n"
        << "| web pages | " << idle.pages.size() << " | " << after.pages.size() << " | |\n"
        << "| log | " << idle.log_bytes / 1024 << " KB | " << after.log_bytes / 1024 << " KB | " << log_text << " |\n"
        << "| run time | | " << static_cast<int>(seconds) << " s | |\n"
        << "\nProcesses idle:\n"
        << processes_idle << "Processes after:\n"
        << processes_after << "Pages after:\n"
        << page_lines(after.pages) << "\n"
        << (passed() ? "soak: PASSED" : "soak: FAILED") << "\n";
    return out.str();
}

SoakFigures run_soak(SignedInProgram& program, test::FakeService& service, const SoakPlan& plan)
{
    SoakFigures figures;
    Soak soak(program, service);
    std::mt19937 random(48);
    service.on("GET", kLookupPath, test::Reply::json(404, R"({"error":"not found"})"));

    say("idle for " + std::to_string(plan.settle_s) + " s before the first call");
    test::wait_until([] { return false; }, std::chrono::seconds(plan.settle_s));
    figures.idle = soak.sample();
    figures.processes_idle = process_lines(program.pid());
    const std::size_t errors_before = program.log().count("JS_ERROR:") + program.log().count("JS_UNHANDLED_REJECTION:");

    QElapsedTimer clock;
    clock.start();
    int next_fault = plan.fault_every;
    std::size_t fault_index = 0;
    while (soak.rung() < plan.calls) {
        program.wait_ready_and_settled();
        if (plan.fault_every > 0 && soak.rung() >= next_fault) {
            soak.fault(kFaults[fault_index++ % std::size(kFaults)], random);
            next_fault += plan.fault_every;
            continue;
        }
        soak.play(pick_scene(random), random);
        if (soak.rung() % 100 == 0 || soak.rung() == plan.calls)
            say(std::to_string(soak.rung()) + " calls, " + std::to_string(soak.faults()) + " faults");
    }
    figures.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    figures.calls = soak.rung();
    figures.faults = soak.faults();

    program.wait_ready_and_settled();
    say("settling for " + std::to_string(plan.settle_s) + " s after the last call");
    test::wait_until([] { return false; }, std::chrono::seconds(plan.settle_s));
    figures.after = soak.sample();
    figures.processes_after = process_lines(program.pid());

    const auto counts = shown_counts(program.log().text());
    figures.missing = soak.missing();
    for (const auto& [id, shown] : counts)
        if (shown > 1)
            ++figures.duplicated;
    // A popup still showing a call carries it in its address; the standby and a closed window kept for
    // the next one do not.
    figures.left = static_cast<int>(
        std::count_if(figures.after.pages.begin(), figures.after.pages.end(),
                      [](const std::string& url) { return url.find("popup.html?data=") != std::string::npos; }));
    figures.script_errors = static_cast<int>(program.log().count("JS_ERROR:") +
                                             program.log().count("JS_UNHANDLED_REJECTION:") - errors_before);
    return figures;
}

}  // namespace quendal::bench
