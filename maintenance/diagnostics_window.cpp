#include "maintenance/diagnostics_window.h"

#include "core/not_available.h"

namespace quendal {

QCoro::Task<std::expected<void, std::string>> build_diagnostics_window(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<void, std::string>> open_diagnostics_window(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<void, std::string>> close_diagnostics_window(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

}  // namespace quendal
