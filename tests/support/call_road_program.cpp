/*
 * Runs the program as a separate process against a fake service and a home folder of its own, and
 * watches it from outside. What the program does is read from two places: its log file and the
 * page list of its DevTools port. The constructor prepares the service, the settings and the
 * environment but launches nothing; `start()` launches and waits. The waits poll those two sources
 * until a condition holds or the limit passes.
 */
#include "tests/support/call_road_program.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <QUrl>
#include <QUrlQuery>

#include "tests/support/x11_windows.h"

namespace quendal::test {

namespace {

// Exactly this address is a standby without a call; a popup with a call has a query after it.
constexpr char kPopupPage[] = "quendal://localhost/popup.html";

// The process id keeps test processes that run at the same time apart; within one process the same
// name gives the same result.
std::string unique(const std::string& name)
{
    return name + "-" + std::to_string(::getpid());
}

// `emplace` leaves an existing key alone, so a value the caller put in `extra` wins over the ones
// set here.
std::map<std::string, std::string> program_environment(int port, std::map<std::string, std::string> extra)
{
    extra.emplace("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(port));
    extra.emplace("QT_QPA_PLATFORM", "xcb");
    return extra;
}

}  // namespace

std::string call_road_account(const std::string& name)
{
    return unique(name) + "@example.com";
}

std::optional<std::string> popup_call_id(const std::string& page_url)
{
    const QUrl url(QString::fromStdString(page_url));
    // The prefix alone would also accept an address such as "popup.html2", so the path is compared
    // as well.
    if (!page_url.starts_with(kPopupPage) || url.path() != "/popup.html")
        return std::nullopt;
    const QString data = QUrlQuery(url).queryItemValue("data", QUrl::FullyDecoded);
    if (data.isEmpty())
        return std::nullopt;
    // With exceptions off, malformed text parses to a discarded value, which the object check
    // below turns away. A `data` of {"id":42} gives "42", while {"id":"42"} gives nothing because
    // its id is a text.
    const auto record = nlohmann::json::parse(data.toStdString(), nullptr, false);
    if (!record.is_object() || !record.contains("id") || !record["id"].is_number_integer())
        return std::nullopt;
    return std::to_string(record["id"].get<std::int64_t>());
}

std::string e2e_screenshot_path(const std::string& name)
{
    const auto folder = std::filesystem::path(QUENDAL_BINARY).parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    return (folder / ("e2e-" + name + ".png")).string();
}

// Members are initialised in declaration order: `home_` reads `options` before `options_` takes it
// by move. Swapping the two declarations would build the home from emptied options.
CallRoadProgram::CallRoadProgram(const std::string& name, CallRoadOptions options)
    : home_(options.account.empty() ? call_road_account(name) : options.account, "tok-" + unique(name),
            options.xsi_base_url),
      options_(std::move(options)),
      port_(free_port())
{
    service_.listen();
    home_.settings(options_.settings);
    if (options_.accept_stream)
        accept_stream(service_, home_.token());
    // `insert` keeps keys that are already there, so an address given in `extra_env` wins over
    // this service's.
    options_.extra_env.insert(service_address(service_));
    program_ = std::make_unique<Program>(home_.path(), program_environment(port_, options_.extra_env));
}

CallRoadProgram::~CallRoadProgram()
{
    // The body runs before the members are destroyed, so the process is told to die while its home
    // folder and service still exist.
    program_->kill();
}

std::optional<std::string> CallRoadProgram::missing_prerequisite() const
{
    if (!home_.vault_ready())
        return "no Secret Service: run inside dbus-run-session with an unlocked gnome-keyring, as scripts/test does";
    if (!x11_available())
        return "no X display or X tools (xwininfo, xprop): run under xvfb-run with scripts/deps installed";
    if (port_ == 0)
        return "no free port for DevTools";
    return std::nullopt;
}

bool CallRoadProgram::start(std::chrono::milliseconds limit)
{
    program_->start();
    // The wait also ends when the program exits, so a crash at startup doesn't use up the limit;
    // the `running()` check below then reports it. Each of the two waits gets the full limit, so a
    // start may take about twice as long.
    if (options_.accept_stream &&
        !wait_until([&] { return !service_.websockets().empty() || !program_->running(); }, limit))
        return false;
    return program_->running() && wait_for_idle_standby(limit).has_value();
}

std::optional<std::string> CallRoadProgram::wait_for_idle_standby(std::chrono::milliseconds limit)
{
    // The standby is idle once its page has started without call data; the pool's latest line
    // names it.
    std::optional<std::string> label;
    wait_until(
        [&] {
            const auto spawned = log_lines("POOL: spawned standby ");
            if (spawned.empty())
                return false;
            const std::string& last = spawned.back();
            const std::string name = last.substr(last.find("popup-pool-"));
            const auto pages = devtools_pages(port_);
            const bool idle_page_there = std::any_of(pages.begin(), pages.end(),
                                                     [](const DevtoolsTarget& page) { return page.url == kPopupPage; });
            // Each standby is expected to log one such line once its page runs. With two spawned
            // and one line logged, the newest is still loading, even if an older page already
            // shows the idle address.
            if (!idle_page_there || log_lines("POPUP_UI: INIT: no call data in URL params").size() < spawned.size())
                return false;
            label = name;
            return true;
        },
        limit);
    return label;
}

std::optional<DevtoolsTarget> CallRoadProgram::wait_for_popup_page(const std::string& call_id,
                                                                   std::chrono::milliseconds limit)
{
    // `popup_call_id` gives nothing for the idle standby, and an empty optional never equals a
    // text, so only a page with this call's record matches.
    return wait_for_devtools_page(
        port_, [&](const DevtoolsTarget& page) { return popup_call_id(page.url) == call_id; }, limit);
}

bool CallRoadProgram::has_popup_page(const std::string& call_id)
{
    for (const auto& page : devtools_pages(port_))
        if (popup_call_id(page.url) == call_id)
            return true;
    return false;
}

std::vector<std::string> CallRoadProgram::log_lines(const std::string& text) const
{
    std::vector<std::string> lines;
    std::istringstream log(home_.log());
    for (std::string line; std::getline(log, line);) {
        if (line.find(text) == std::string::npos)
            continue;
        // "[2026-12-16 16:00:00.000] MESSAGE"
        const auto stamp_end = line.find("] ");
        lines.push_back(line.starts_with('[') && stamp_end != std::string::npos ? line.substr(stamp_end + 2) : line);
    }
    return lines;
}

std::optional<std::string> CallRoadProgram::wait_for_log_line(const std::string& text,
                                                              std::chrono::milliseconds limit) const
{
    // Stays empty when the limit passes without a match; each poll reads the whole log again.
    std::optional<std::string> found;
    wait_until(
        [&] {
            const auto lines = log_lines(text);
            if (!lines.empty())
                found = lines.front();
            return found.has_value();
        },
        limit);
    return found;
}

std::optional<QDateTime> CallRoadProgram::logged_at(const std::string& text) const
{
    std::istringstream log(home_.log());
    // The shortest line that can hold a stamp has 25 characters: 23 for the date and time, plus
    // two brackets. Matching lines without a valid stamp are passed over, so the result may come
    // from a later match.
    for (std::string line; std::getline(log, line);) {
        // "[2026-12-16 16:00:00.000] MESSAGE"
        if (line.find(text) == std::string::npos || !line.starts_with('[') || line.size() < 25)
            continue;
        const QDateTime stamp = QDateTime::fromString(QString::fromStdString(line.substr(1, 23)),
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (stamp.isValid())
            return stamp;
    }
    return std::nullopt;
}

std::string CallRoadProgram::diagnostics() const
{
    return "--- log ---\n" + home_.log() + "--- output ---\n" + program_->output();
}

}  // namespace quendal::test
