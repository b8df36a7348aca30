#include "calls/page_loaded.h"

#include "platform/clock.h"
#include "platform/shell.h"

namespace quendal {

QCoro::Task<> page_loaded(AppHandle app, std::string label, std::chrono::milliseconds limit)
{
    using namespace std::chrono_literals;
    co_await app.clock->sleep(0ms);
    constexpr auto kStep = 20ms;
    for (auto waited = 0ms; waited < limit && app.shell->is_loading(label); waited += kStep)
        co_await app.clock->sleep(kStep);
}

}  // namespace quendal
