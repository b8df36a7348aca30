#include "calls/popup_close_rules.h"

namespace quendal {

QCoro::Task<> popup_cleanup_task(AppHandle)
{
    co_return;
}

}  // namespace quendal
