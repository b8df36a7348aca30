#include "bench/bare_reference.h"

#include <cstdlib>

namespace quendal::bench {

BareReference::BareReference()
    : child_(std::make_unique<ChildProcess>(QUENDAL_BENCH_BARE_BINARY,
                                            std::vector<std::string>{"serve", QUENDAL_PAGES_DIR},
                                            webview_environment(home_.path().toStdString())))
{}

BareReference::~BareReference()
{
    child_->write_line("quit");
}

bool BareReference::start()
{
    return child_->start() && child_->read_line(60000) == "ready";
}

std::optional<double> BareReference::timed(const std::string& command, BarePage page, int n)
{
    const std::string request = command + (page == BarePage::small ? " small " : " popup ") + std::to_string(n);
    if (!child_->write_line(request))
        return std::nullopt;
    // The answer repeats the request and adds the milliseconds, -1 when the page never reported.
    const std::string answer = child_->read_line(30000);
    if (!answer.starts_with(request + " "))
        return std::nullopt;
    const double ms = std::atof(answer.c_str() + request.size() + 1);
    return ms < 0 ? std::nullopt : std::optional<double>(ms);
}

std::optional<double> BareReference::navigate(BarePage page, int n)
{
    return timed("navigate", page, n);
}

std::optional<double> BareReference::new_view(BarePage page, int n)
{
    return timed("new_view", page, n);
}

bool BareReference::hold(int views)
{
    return child_->write_line("hold " + std::to_string(views)) &&
           child_->read_line(120000) == "holding " + std::to_string(views);
}

}  // namespace quendal::bench
