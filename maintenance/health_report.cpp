#include "maintenance/health_report.h"

#include "core/not_available.h"

namespace quendal {

QCoro::Task<std::expected<std::string, std::string>> run_health_check(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

}  // namespace quendal
