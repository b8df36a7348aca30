#include "calls/stream_control.h"

namespace quendal {

void start_stream(AppHandle) {}

QCoro::Task<> stream_watchdog_task(AppHandle)
{
    co_return;
}

}  // namespace quendal
