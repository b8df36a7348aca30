/*
 * Launches a program as a child process and asks its page, over the DevTools protocol, when it
 * finished loading. The result is the page's own load time less the child's start time, so the
 * delay of polling does not enter the figure. The comparison repeats this for two programs in
 * turn.
 */
#include "bench/startup_time.h"

#include <QJsonValue>
#include <QTemporaryDir>

#include "bench/child_process.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program.h"

namespace quendal::bench {

namespace {

using namespace std::chrono_literals;

// The wall-clock time of the page's load event, or 0 while it has not fired.
constexpr const char* kLoadedAt = R"((() => {
  const nav = performance.getEntriesByType('navigation')[0];
  return nav && nav.loadEventEnd > 0 ? performance.timeOrigin + nav.loadEventEnd : 0;
})())";

}  // namespace

std::optional<double> startup_ms(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& page_prefix, const std::map<std::string, std::string>& extra_env)
{
    // Declared before the child, so it is destroyed after it and the home directory outlives the
    // process object.
    QTemporaryDir home;
    const int port = test::free_port();
    auto env = webview_environment(home.path().toStdString());
    env["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:" + std::to_string(port);
    // Copied last, so a caller's value replaces a default of the same name.
    for (const auto& [key, value] : extra_env)
        env[key] = value;
    ChildProcess child(program, args, env);
    if (!child.start())
        return std::nullopt;

    std::optional<std::string> socket;
    if (!test::wait_until([&] { return (socket = test::find_devtools_page(port, page_prefix)).has_value(); }, 60s))
        return std::nullopt;
    test::DevtoolsPage page;
    if (!page.connect(*socket))
        return std::nullopt;
    double loaded = 0;
    if (!test::wait_until(
            [&] {
                const auto value = page.evaluate(QString::fromLatin1(kLoadedAt));
                // A failed evaluation counts as not loaded yet and is tried again until the wait
                // ends.
                loaded = value ? value->toDouble() : 0;
                return loaded > 0;
            },
            60s))
        return std::nullopt;
    // Both are wall-clock milliseconds: a start at 5000 and a load at 5850.5 give 850.5.
    return loaded - static_cast<double>(child.started_at_ms());
}

StartupRounds startups_side_by_side(int runs, const std::map<std::string, std::string>& service_env)
{
    StartupRounds rounds;
    for (int i = 0; i < runs; ++i) {
        rounds.ours.push_back(startup_ms(QUENDAL_BINARY, {}, "quendal://localhost/login.html", service_env));
        rounds.bare.push_back(startup_ms(QUENDAL_BENCH_BARE_BINARY, {"startup"}, "file://"));
    }
    return rounds;
}

}  // namespace quendal::bench
