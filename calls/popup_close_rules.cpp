#include "calls/popup_close_rules.h"

namespace quendal {

void close_sweep(AppHandle, StreamTracker&, const std::vector<nlohmann::json>&) {}

QCoro::Task<> popup_cleanup_task(AppHandle)
{
    co_return;
}

}  // namespace quendal
