#include "app/log_shipping.h"

#include "app/not_available.h"

namespace quendal {

QCoro::Task<> log_ship_loop(AppHandle)
{
    co_return;
}

QCoro::Task<std::expected<void, std::string>> send_logs_now(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

}  // namespace quendal
