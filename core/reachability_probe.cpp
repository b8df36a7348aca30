#include "core/reachability_probe.h"

namespace quendal {

QCoro::Task<> startup_probe_task(AppHandle)
{
    co_return;
}

QCoro::Task<> error_probe_task(AppHandle)
{
    co_return;
}

}  // namespace quendal
