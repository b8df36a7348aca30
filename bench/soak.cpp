/*
 * Drives the running program through a long random mix of calls, with faults in between, and
 * judges whether it kept its memory and its popups in order. run_soak samples the program while
 * idle, then alternates between waiting for a ready standby and playing a scene or a fault, and
 * samples again after a pause. Soak plays them and keeps the counters, of which the number of
 * calls rung steers faults, checkpoints and the end of the loop. Missing popups and failed clicks
 * are counted on the way; duplicates, script errors and popups left open are read from the log and
 * the page addresses afterwards.
 */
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
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/call_road_program.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program.h"
#include "tests/support/signed_in_home.h"

namespace quendal::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStreamPath = "/v1/quendal/ws";
constexpr const char* kLookupPath = "/v1/quendal/integration";
// The highest PSS after the run, as a multiple of the idle one, that still passes: 300 MB idle
// allows 360 MB.
constexpr double kPssLimit = 1.2;

void say(const std::string& line)
{
    std::fprintf(stderr, "soak: %s\n", line.c_str());
    std::fflush(stderr);
}

// A folder that cannot be opened gives 0, and an error on the way ends the count with what was
// found so far. For a process's fd folder, each entry is one open descriptor.
int count_entries(const fs::path& folder)
{
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// The line reads like "Threads:", a tab and "42"; cutting the eight characters of the label leaves
// the tab, which stoi skips. A process that is gone gives 0.
int thread_count(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return 0;
}

// Matches on the start of the name, so a file such as quendal.log.1 adds to the sum as well as
// quendal.log itself.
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

// Divides by 1024, so 1536 kB reads "1.5 MB".
std::string mb(std::uint64_t kb)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kb) / 1024.0);
    return text;
}

// The program's PSS and each process's, by kind, on one line.
std::string memory_by_process(int root)
{
    const auto pids = process_tree(root);
    // The total of the whole tree comes first, then one part per process, as in "210.0 MB, host
    // 80.0 MB (dirty 40.0 MB), renderer 60.0 MB (dirty 35.0 MB)".
    std::string line = mb(memory_use(pids).pss_kb);
    for (const int pid : pids) {
        const std::string kind = process_kind(pid);
        const MemoryUse one = memory_use({pid});
        line += ", " + (kind.empty() ? std::string("host") : kind) + " " + mb(one.pss_kb) + " (dirty " +
                mb(one.dirty_kb) + ")";
    }
    return line;
}

// Asks the pages' renderer for a full garbage collection and to give back what its script heap holds
// free, so that what stays afterwards is held, not merely not yet collected.
bool collect_garbage(int devtools_port)
{
    const auto pages = test::devtools_pages(devtools_port);
    if (pages.empty())
        return false;
    // Only the first page is connected, which reaches the others' garbage as far as they share its
    // renderer.
    test::DevtoolsPage page;
    if (!page.connect(pages.front().socket))
        return false;
    // Only this call decides the result. The purge after it is an extra whose failure is ignored.
    const bool collected = page.call(QStringLiteral("HeapProfiler.collectGarbage")).has_value();
    (void)page.call(QStringLiteral("Memory.forciblyPurgeJavaScriptMemory"));
    return collected;
}

// Counts over all requests recorded so far, so callers compare it with an earlier count. The
// refused-upgrade fault relies on a refused attempt being counted too.
std::size_t upgrades(const test::FakeService& service)
{
    return static_cast<std::size_t>(std::count_if(service.requests().begin(), service.requests().end(),
                                                  [](const auto& r) { return r.websocket_upgrade; }));
}

// The day's mix, one scene at a time. In the first ones the call is driven on the stream alone; in the
// last two the user clicks the popup's own buttons, and call control goes to the XSI server.
enum class Scene {
    AnsweredCallerEnds,
    AnsweredAgentEnds,
    Declined,
    GivenUp,
    TwoRinging,
    ThreeRinging,
    AnsweredInPopup,
    DeclinedInPopup
};

Scene pick_scene(std::mt19937& random)
{
    // Weights of a working day: most calls answered, a few declined or given up, now and then two or
    // three ringing at once.
    std::discrete_distribution<int> pick({22, 12, 8, 12, 6, 3, 25, 8});
    // The drawn index is cast straight to Scene, so the weights must stay in the order of its
    // enumerators, one for each. They add up to 96, not 100: AnsweredInPopup, with 25, comes up in
    // about 26 % of the draws.
    return static_cast<Scene>(pick(random));
}

enum class Fault { ServerClose, RefusedUpgrade, LookupError, XsiError, SlowLookup };
// run_soak takes these in turn and starts over after the last, so a run needs five faults to meet
// each kind once.
constexpr Fault kFaults[] = {Fault::ServerClose, Fault::RefusedUpgrade, Fault::LookupError, Fault::XsiError,
                             Fault::SlowLookup};

const char* fault_name(Fault fault)
{
    switch (fault) {
        case Fault::ServerClose:
            return "server close";
        case Fault::RefusedUpgrade:
            return "refused upgrade";
        case Fault::LookupError:
            return "CRM lookup 500";
        case Fault::XsiError:
            return "XSI 500 to Answer";
        case Fault::SlowLookup:
            return "slow CRM (4 s)";
    }
    return "";
}

// A button of a popup page and whether it is shown.
QString shown_button(const char* id)
{
    // offsetParent is null for an element that is hidden itself or sits in a hidden part of the
    // page, so being in the document is not enough to count as shown.
    return QStringLiteral(
               "(() => { const b = document.getElementById('%1'); return !!b && b.offsetParent !== null; })()")
        .arg(QLatin1String(id));
}

// Plays scenes and faults one at a time and counts what came of them. It holds only references, so
// the program and both fake servers must outlive it.
class Soak {
public:
    Soak(SignedInProgram& program, test::FakeService& service, test::FakeXsi& xsi)
        : program_(program), service_(service), xsi_(xsi)
    {}

    SoakSample sample()
    {
        SoakSample s;
        const int pid = program_.pid();
        const auto pids = process_tree(pid);
        s.program = memory_use(pids);
        s.host = memory_use({pid});
        // The audio process is found by its kind. While none runs, s.audio keeps its zeros and the
        // table shows 0.0 MB.
        for (const int child : pids)
            if (process_kind(child).find("AudioService") != std::string::npos)
                s.audio = memory_use({child});
        s.descriptors = count_entries("/proc/" + std::to_string(pid) + "/fd");
        s.threads = thread_count(pid);
        s.log_bytes = log_bytes(program_.home().data_dir());
        // Pages are listed over DevTools. Without it the list is empty, and so is everything
        // run_soak derives from it.
        if (program_.devtools_port())
            for (const auto& page : test::devtools_pages(program_.devtools_port()))
                s.pages.push_back(page.url);
        return s;
    }

    // Rings `count` calls at once and waits until each says it is shown.
    std::vector<test::FakeCall> ring(int count)
    {
        std::vector<test::FakeCall> calls;
        std::vector<test::FakeXsiCall> listed;
        for (int i = 0; i < count; ++i) {
            // The call id follows from the popup id: call 1000 becomes "callhalf-1000:0". The XSI
            // entry below repeats the same ids, so both servers speak of the same call.
            calls.push_back(program_.next_call());
            calls.back().primary_call_id =
                "callhalf-" + QByteArray::number(static_cast<qint64>(calls.back().popup_id)) + ":0";
            listed.push_back({.call_id = calls.back().primary_call_id,
                              .ext_tracking_id = calls.back().conversation_id,
                              .remote_number = "tel:" + calls.back().remote_number});
        }
        // Done before any open frame goes out, so that the XSI server knows the calls by the time
        // a popup's button can be clicked.
        xsi_.set_calls(listed);
        for (const auto& call : calls)
            program_.push(test::lifecycle_frame("open", call, 1));
        // Waiting starts only after the last push, which keeps the calls ringing together.
        // shown_at gives up after 20 s; the call then counts as missing but stays in the result,
        // so the scene still ends it.
        for (const auto& call : calls)
            if (!program_.shown_at(call))
                ++missing_;
        return calls;
    }

    // Changes the caller's own object, so the close frame sent later is built from an answered
    // call. The last argument of the frames rises within a call: 1 for open, 2 for this update, 3
    // for close.
    void answer(test::FakeCall& call)
    {
        call.state = "answered";
        call.answered = true;
        program_.push(test::lifecycle_frame("update", call, 2));
        // A condition that is never true turns wait_until into a pause of the full time; the same
        // form is used for the settling pauses.
        test::wait_until([] { return false; }, 200ms);
    }

    void end(const test::FakeCall& call) { program_.push(test::lifecycle_frame("close", call, 3)); }

    // Clicks a button of the call's popup as the user's mouse would, once the button is shown, and
    // waits for the page's log line that ends with `outcome` (its "XSI success" or "XSI error"); a
    // button that never came or a request that never finished counts as a failed click.
    bool click(const test::FakeCall& call, const char* button, const std::string& log_tag, const std::string& outcome)
    {
        ++clicks_;
        const std::string line = log_tag + ": " + outcome;
        // Read before the click, because earlier calls may have left the same line in the log.
        // Only a count that grows past this one belongs to the click.
        const std::size_t before = program_.log().count(line);
        const std::string id = std::to_string(call.popup_id);
        // Picks the page by the call id in its address, since other popups and the standby can be
        // open at the same time.
        const auto target = test::wait_for_devtools_page(
            program_.devtools_port(),
            [&](const test::DevtoolsTarget& page) { return test::popup_call_id(page.url) == id; }, 20s);
        test::DevtoolsPage page;
        const bool clicked = target && page.connect(target->socket) && page.wait_for(shown_button(button), 20s) &&
                             page.click(QStringLiteral("#") + QLatin1String(button));
        // An empty outcome means that the click alone is enough; the caller then looks for its own
        // sign in the log, as the End and Decline paths do.
        if (clicked && (outcome.empty() || test::wait_until([&] { return program_.log().count(line) > before; }, 20s)))
            return true;
        ++failed_clicks_;
        say("call " + id + ": the click on " + button + " did not get its \"" + line + "\"");
        return false;
    }

    // Answered from the popup, put on hold there, and ended by the caller or from the popup's End.
    void answer_in_popup(test::FakeCall& call, std::mt19937& random, bool xsi_fails)
    {
        // With xsi_fails the expected outcome is the error line, so getting it is a successful
        // click. The call was still not answered, so either way it is closed without the hold and
        // End steps.
        if (!click(call, "answerBtn", "BTN_ANSWER", xsi_fails ? "XSI error" : "XSI success") || xsi_fails) {
            end(call);
            return;
        }
        // Answer in the popup only reaches the XSI server. The stream has to report the new state
        // as the service would, and does so only after the request succeeded.
        answer(call);
        click(call, "holdBtn", "BTN_HOLD", "XSI success");
        if (std::bernoulli_distribution(0.5)(random)) {
            // End closes the popup at once; the service then says the call is over.
            click(call, "endBtn", "BTN_END", {});
            // Keeps the close frame from overtaking the popup's own closing. After 20 s the frame
            // goes out regardless, so the call does not stay open.
            test::wait_until(
                [&] { return program_.log().count("DISMISS: call_id=" + std::to_string(call.popup_id)) > 0; }, 20s);
        }
        end(call);
    }

    void decline_in_popup(const test::FakeCall& call)
    {
        click(call, "declineBtn", "BTN_DECLINE", {});
        // Compares with the count kept from the previous decline, not with one read after the
        // click, so a response logged before this line runs is not missed. After two declines it
        // waits for the third line.
        test::wait_until([&] { return program_.log().count("XSI DECLINE RESPONSE: status=") > declines_; }, 20s);
        declines_ = program_.log().count("XSI DECLINE RESPONSE: status=");
        end(call);
    }

    void play(Scene scene, std::mt19937& random)
    {
        switch (scene) {
            case Scene::AnsweredCallerEnds:
            // Both scenes send the same frames, so together they make up 34 of the 96 weights; the
            // next pair likewise shares 20.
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
            case Scene::AnsweredInPopup: {
                auto calls = ring(1);
                answer_in_popup(calls[0], random, false);
                break;
            }
            case Scene::DeclinedInPopup: {
                auto calls = ring(1);
                decline_in_popup(calls[0]);
                break;
            }
            case Scene::TwoRinging:
            case Scene::ThreeRinging: {
                auto calls = ring(scene == Scene::TwoRinging ? 2 : 3);
                answer(calls[0]);
                // The answered call was the first to ring. Shuffling lets it end before, between
                // or after those still ringing.
                std::shuffle(calls.begin(), calls.end(), random);
                for (const auto& call : calls)
                    end(call);
                break;
            }
        }
        // Adds calls, not scenes, so the count can jump by up to three. Code that compares it with
        // a threshold must use >= or <, and a run planned for 1000 calls can end at 1002.
        rung_ += scene == Scene::TwoRinging ? 2 : scene == Scene::ThreeRinging ? 3 : 1;
    }

    bool stream_back(std::size_t upgrades_before)
    {
        // Both conditions are needed: a new upgrade alone may have been refused, and an open
        // socket alone may be the old one that has not gone yet.
        return test::wait_until([&] { return upgrades(service_) > upgrades_before && !service_.websockets().empty(); },
                                120s);
    }

    // The fault happens before the next scene; lookup faults last for that scene only.
    void fault(Fault fault, std::mt19937& random)
    {
        say("fault: " + std::string(fault_name(fault)) + " before call " + std::to_string(rung_ + 1));
        // Taken before the connection is closed, so that even an immediate reconnect counts as
        // new.
        const std::size_t before = upgrades(service_);
        switch (fault) {
            case Fault::ServerClose:
                service_.close_websockets(QWebSocketProtocol::CloseCodeGoingAway);
                if (!stream_back(before))
                    say("the stream did not come back after the server closed it");
                break;
            case Fault::RefusedUpgrade:
                // Has to be in place before the close below, or the program could reconnect at
                // once and never meet the refusal.
                service_.on_upgrade(kStreamPath, [](const test::RecordedRequest&) {
                    return test::UpgradeReply{503, R"({"error":"unavailable"})", false};
                });
                service_.close_websockets(QWebSocketProtocol::CloseCodeGoingAway);
                test::wait_until([&] { return upgrades(service_) > before; }, 120s);
                test::accept_stream(service_, program_.home().token());
                // The refused attempt already raised the count by one. With 3 upgrades before, the
                // refusal makes 4, and the stream is back only with the 5th.
                if (!stream_back(before + 1))
                    say("the stream did not come back after a refused upgrade");
                break;
            case Fault::XsiError: {
                // The platform answers 500 to the popup's Answer; the popup stays, and the caller ends.
                xsi_.set_action_reply(
                    test::xml_reply(500, "<ErrorInfo><summary>[Error 5000] internal</summary></ErrorInfo>"));
                auto calls = ring(1);
                answer_in_popup(calls[0], random, true);
                // Puts success back for the calls that follow. This case rings its call without
                // play, so it has to raise rung_ itself.
                xsi_.set_action_reply(test::xml_reply(200, {}));
                ++rung_;
                break;
            }
            case Fault::LookupError:
            case Fault::SlowLookup: {
                // The two differ in kind: the error is a 500 sent at once, the slow reply a valid
                // empty result that arrives after 4 s.
                test::Reply reply = fault == Fault::LookupError ? test::Reply::json(500, R"({"error":"crm down"})")
                                                                : test::Reply::json(200, R"({"contacts":[]})");
                if (fault == Fault::SlowLookup)
                    reply.delay = 4s;
                service_.on("GET", kLookupPath, reply);
                play(Scene::AnsweredCallerEnds, random);
                // Restores the default reply that run_soak set at the start; otherwise the fault
                // would stay on for the rest of the run.
                service_.on("GET", kLookupPath, test::Reply::json(404, R"({"error":"not found"})"));
                break;
            }
        }
        ++faults_;
    }

    int rung() const { return rung_; }
    int faults() const { return faults_; }
    int missing() const { return missing_; }
    int clicks() const { return clicks_; }
    int failed_clicks() const { return failed_clicks_; }

private:
    SignedInProgram& program_;
    test::FakeService& service_;
    test::FakeXsi& xsi_;
    int clicks_ = 0;
    int failed_clicks_ = 0;
    std::size_t declines_ = 0;
    int rung_ = 0;
    int faults_ = 0;
    int missing_ = 0;
};

// Per call id of the run, how many times its popup said it was shown.
std::map<std::int64_t, int> shown_counts(const std::string& log)
{
    std::map<std::int64_t, int> counts;
    const std::string marker = "perf.popup_shown call_id=";
    // atoll stops at the space after the id, so "call_id=1000 client_ts=..." counts for 1000. Two
    // such lines give that id a 2, which run_soak takes as a duplicate.
    for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
        ++counts[std::atoll(log.c_str() + at + marker.size())];
    return counts;
}

std::string page_lines(const std::vector<std::string>& pages)
{
    std::string lines;
    // Cut to 160 characters because a popup's address carries its call data and can be long.
    for (const auto& page : pages)
        lines += "  " + page.substr(0, 160) + "\n";
    return lines;
}

}  // namespace

// 250000 kB idle and 275000 kB after give 1.1. An idle figure of 0 gives 0 instead of a division
// by zero.
double SoakFigures::pss_ratio() const
{
    return idle.program.pss_kb == 0
               ? 0
               : static_cast<double>(after.program.pss_kb) / static_cast<double>(idle.program.pss_kb);
}

// Only these figures decide; USS, dirty pages, descriptors, threads and log size are reported
// without a limit. A run without calls fails, as it has shown nothing.
bool SoakFigures::passed() const
{
    return calls > 0 && missing == 0 && duplicated == 0 && left == 0 && script_errors == 0 && failed_clicks == 0 &&
           pss_ratio() <= kPssLimit;
}

std::string SoakFigures::table() const
{
    std::ostringstream out;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", pss_ratio());
    // From bytes to KB: a log that grew by 2048000 bytes over 1000 calls gives 2.00.
    const double per_call = calls ? static_cast<double>(after.log_bytes - idle.log_bytes) / calls / 1024.0 : 0;
    // The subtraction is done in double, so a figure that fell comes out negative instead of
    // wrapping round: 300000 to 290000 kB over 500 calls reads "-20.0 KB a call".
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
        << "| clicks on the popups' buttons (without their outcome) | | " << clicks << " (" << failed_clicks
        << ") | |\n"
        << "| PSS, program | " << mb(idle.program.pss_kb) << " | " << mb(after.program.pss_kb) << " | " << ratio
        << "x (limit " << kPssLimit << "x), " << growth(idle.program.pss_kb, after.program.pss_kb) << " |\n"
        << "| USS, program | " << mb(idle.program.uss_kb) << " | " << mb(after.program.uss_kb) << " | "
        << growth(idle.program.uss_kb, after.program.uss_kb) << " |\n"
        << "| private dirty, program | " << mb(idle.program.dirty_kb) << " | " << mb(after.program.dirty_kb) << " | "
        << growth(idle.program.dirty_kb, after.program.dirty_kb) << " |\n"
        << "| private dirty, host process | " << mb(idle.host.dirty_kb) << " | " << mb(after.host.dirty_kb) << " | "
        << growth(idle.host.dirty_kb, after.host.dirty_kb) << " |\n"
        << "| PSS, host process | " << mb(idle.host.pss_kb) << " | " << mb(after.host.pss_kb) << " | "
        << growth(idle.host.pss_kb, after.host.pss_kb) << " |\n"
        << "| PSS, audio process (ends 30 s after the last sound) | " << mb(idle.audio.pss_kb) << " | "
        << mb(after.audio.pss_kb) << " | |\n"
        << "| descriptors, host | " << idle.descriptors << " | " << after.descriptors << " | |\n"
        << "| threads, host | " << idle.threads << " | " << after.threads << " | |\n"
        << "| web pages | " << idle.pages.size() << " | " << after.pages.size() << " | |\n"
        << "| log | " << idle.log_bytes / 1024 << " KB | " << after.log_bytes / 1024 << " KB | " << log_text << " |\n"
        << "| run time | | " << static_cast<int>(seconds) << " s | |\n"
        << "\nProcesses idle:\n"
        << processes_idle << "Processes after:\n"
        << processes_after << "Memory along the run (settled as after the last call):\n"
        << checkpoints << "Processes after a forced garbage collection in the pages:\n"
        << processes_collected << "Pages after:\n"
        << page_lines(after.pages) << "\n"
        << (passed() ? "soak: PASSED" : "soak: FAILED") << "\n";
    return out.str();
}

// Expects a program that has been started. It leaves that program running, with the last call
// closed.
SoakFigures run_soak(SignedInProgram& program, test::FakeService& service, test::FakeXsi& xsi, const SoakPlan& plan)
{
    SoakFigures figures;
    Soak soak(program, service, xsi);
    // A fixed seed repeats the same sequence of scenes from run to run, so two runs of one build
    // can be compared.
    std::mt19937 random(48);
    service.on("GET", kLookupPath, test::Reply::json(404, R"({"error":"not found"})"));

    say("idle for " + std::to_string(plan.settle_s) + " s before the first call");
    test::wait_until([] { return false; }, std::chrono::seconds(plan.settle_s));
    figures.idle = soak.sample();
    figures.processes_idle = process_lines(program.pid());
    // Errors logged up to here, during start and idling, are subtracted at the end so that only
    // those of the run count.
    const std::size_t errors_before = program.log().count("JS_ERROR:") + program.log().count("JS_UNHANDLED_REJECTION:");

    QElapsedTimer clock;
    clock.start();
    int next_fault = plan.fault_every;
    // Memory along the run, at each tenth of it and settled as the last figure is: a growth per call
    // keeps rising, a one-off step levels.
    const int checkpoint_every = std::max(1, plan.calls / 10);
    // 1000 planned calls give checkpoints at 100, 200 and so on; with fewer than 10, the step
    // stays at 1.
    int next_checkpoint = checkpoint_every;
    figures.checkpoints = "  after 0 calls: " + memory_by_process(program.pid()) + "\n";
    std::size_t fault_index = 0;
    while (soak.rung() < plan.calls) {
        // The result is not used: when no standby is ready within 60 s the run goes on, and a
        // popup that then fails to show is counted as missing.
        program.wait_ready_and_settled();
        if (plan.fault_every > 0 && soak.rung() >= next_fault) {
            soak.fault(kFaults[fault_index++ % std::size(kFaults)], random);
            // Moves on from the threshold, not from the calls rung, so a jump past it does not
            // shift later faults: with 50, one met at call 51 is still followed by one due at 100.
            next_fault += plan.fault_every;
            // Back to the top, so the standby is ready again before the next scene. A checkpoint
            // that fell due during the fault is taken after that scene.
            continue;
        }
        soak.play(pick_scene(random), random);
        if (soak.rung() >= next_checkpoint) {
            program.wait_ready_and_settled();
            test::wait_until([] { return false; }, std::chrono::seconds(plan.settle_s));
            figures.checkpoints +=
                "  after " + std::to_string(soak.rung()) + " calls: " + memory_by_process(program.pid()) + "\n";
            // Of that, what the pages' renderer only had not collected yet.
            if (program.devtools_port() && collect_garbage(program.devtools_port())) {
                // Gives the renderer time to hand the freed memory back before it is measured.
                test::wait_until([] { return false; }, 5s);
                figures.checkpoints += "    then collected: " + memory_by_process(program.pid()) + "\n";
            }
            next_checkpoint += checkpoint_every;
        }
        if (soak.rung() % 100 == 0 || soak.rung() == plan.calls)
            say(std::to_string(soak.rung()) + " calls, " + std::to_string(soak.faults()) + " faults");
    }
    // Includes the pauses of the checkpoints but not the final settling below.
    figures.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    figures.calls = soak.rung();
    figures.faults = soak.faults();
    figures.clicks = soak.clicks();
    figures.failed_clicks = soak.failed_clicks();

    program.wait_ready_and_settled();
    say("settling for " + std::to_string(plan.settle_s) + " s after the last call");
    test::wait_until([] { return false; }, std::chrono::seconds(plan.settle_s));
    // Sampled before the forced collection, so the verdict rests on the memory the program holds
    // when left to itself.
    figures.after = soak.sample();
    figures.processes_after = process_lines(program.pid());
    if (program.devtools_port() && collect_garbage(program.devtools_port())) {
        test::wait_until([] { return false; }, 5s);
        figures.processes_collected = process_lines(program.pid());
    }

    const auto counts = shown_counts(program.log().text());
    figures.missing = soak.missing();
    // Counts calls, not extra reports: a popup that said three times that it was shown adds one.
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
