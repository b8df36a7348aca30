#include "maintenance/update_check.h"

namespace quendal {

QCoro::Task<> update_check_loop(AppHandle)
{
    co_return;
}

QCoro::Task<> run_update_check(AppHandle, bool)
{
    co_return;
}

QCoro::Task<> check_update_now(AppHandle)
{
    co_return;
}

}  // namespace quendal
