#include "maintenance/diagnostics_bundle.h"

#include "core/not_available.h"

namespace quendal {

QCoro::Task<std::expected<void, std::string>> submit_diagnostics(AppHandle, std::string)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<std::string, std::string>> send_logs_and_diag(AppHandle, std::string)
{
    co_return std::unexpected(not_available_yet());
}

void copy_diagnostics(AppHandle) {}

}  // namespace quendal
