/*
 * Drives the bare program as a child process over lines of text, one exchange at a time. The timed
 * commands share a single path that sends a request, checks that the answer repeats it and parses
 * the numbers behind it. A failed exchange gives empty values, so a caller sees a missing sample
 * and not an error.
 */
#include "bench/bare_reference.h"

#include <sstream>

#include "tests/support/devtools_client.h"

namespace quendal::bench {

BareReference::BareReference(bool devtools)
{
    auto env = webview_environment(home_.path().toStdString());
    if (devtools) {
        // The port has to be chosen here, since the environment is moved into the child below.
        devtools_port_ = test::free_port();
        env["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:" + std::to_string(devtools_port_);
    }
    child_ = std::make_unique<ChildProcess>(QUENDAL_BENCH_BARE_BINARY,
                                            std::vector<std::string>{"serve", QUENDAL_PAGES_DIR}, std::move(env));
}

BareReference::~BareReference()
{
    child_->write_line("quit");
}

bool BareReference::start()
{
    return child_->start() && child_->read_line(60000) == "ready";
}

std::vector<std::optional<double>> BareReference::answer_to(const std::string& request, std::size_t numbers)
{
    std::vector<std::optional<double>> values(numbers);
    if (!child_->write_line(request))
        return values;
    // The answer repeats the request and adds the milliseconds, -1 for what never came.
    const std::string answer = child_->read_line(30000);
    // The space after the request keeps "navigate small 1" from accepting the answer to "navigate
    // small 12".
    if (!answer.starts_with(request + " "))
        return values;
    std::istringstream in(answer.substr(request.size() + 1));
    for (auto& value : values) {
        // A failed read leaves the stream failed, so a short answer leaves the remaining values
        // empty too.
        double ms = -1;
        if (in >> ms && ms >= 0)
            value = ms;
    }
    return values;
}

BareTiming BareReference::timed(const std::string& command, BarePage page, int n)
{
    const auto values = answer_to(command + (page == BarePage::small ? " small " : " popup ") + std::to_string(n), 2);
    return {values[0], values[1]};
}

BareTiming BareReference::navigate(BarePage page, int n)
{
    return timed("navigate", page, n);
}

BareTiming BareReference::new_view(BarePage page, int n)
{
    return timed("new_view", page, n);
}

std::optional<double> BareReference::floor(int n)
{
    return answer_to("floor " + std::to_string(n), 1)[0];
}

bool BareReference::hold(int views)
{
    return child_->write_line("hold " + std::to_string(views)) &&
           child_->read_line(120000) == "holding " + std::to_string(views);
}

}  // namespace quendal::bench
