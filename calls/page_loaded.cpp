/*
 * Polls the shell until a window's page has loaded, or has also been drawn, and gives up at a time
 * limit. The waits return no result, so a caller cannot tell from them whether the page was ready
 * or the limit ran out.
 */
#include "calls/page_loaded.h"

#include "platform/clock.h"
#include "platform/shell.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

template <typename Pending>
QCoro::Task<> wait_while(AppHandle app, std::chrono::milliseconds limit, Pending pending)
{
    co_await app.clock->sleep(0ms);
    // The limit counts requested sleeps, not measured time, and is rounded up to whole steps: 50
    // ms allows three sleeps, 60 ms in total.
    constexpr auto kStep = 20ms;
    for (auto waited = 0ms; waited < limit && pending(); waited += kStep)
        co_await app.clock->sleep(kStep);
}

}  // namespace

QCoro::Task<> page_loaded(AppHandle app, std::string label, std::chrono::milliseconds limit)
{
    co_await wait_while(app, limit, [&] { return app.shell->is_loading(label); });
}

QCoro::Task<> page_drawn(AppHandle app, std::string label, std::chrono::milliseconds limit)
{
    co_await wait_while(app, limit, [&] { return app.shell->is_loading(label) || !app.shell->has_drawn_page(label); });
}

}  // namespace quendal
