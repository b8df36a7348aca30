#include "app/log_shipping.h"

namespace quendal {

QCoro::Task<> log_ship_loop(AppHandle)
{
    co_return;
}

}  // namespace quendal
