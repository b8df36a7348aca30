#include "calls/popup_windows.h"

#include "app/not_available.h"

namespace quendal {

std::expected<void, std::string> spawn_standby_popup(AppHandle)
{
    return {};
}

QCoro::Task<std::expected<void, std::string>> show_popup(AppHandle, std::string, std::string)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<void, std::string>> hide_popup(AppHandle, std::string)
{
    co_return std::unexpected(not_available_yet());
}

}  // namespace quendal
