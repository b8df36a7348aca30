#include "calldata/xsi_commands.h"

#include "app/not_available.h"

namespace quendal {

QCoro::Task<std::expected<void, std::string>> xsi_call_action(AppHandle, XsiActionRequest)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<JsonAnswer, std::string>> xsi_get_devices(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

}  // namespace quendal
