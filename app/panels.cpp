#include "app/panels.h"

#include "app/not_available.h"

namespace quendal {

QCoro::Task<std::expected<void, std::string>> open_panel(AppHandle, std::string)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<void, std::string>> open_settings_window(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

void close_panel(AppHandle) {}

void settings_page_ready(AppHandle) {}

}  // namespace quendal
