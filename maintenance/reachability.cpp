#include "maintenance/reachability.h"

#include "core/not_available.h"

namespace quendal {

QCoro::Task<std::expected<std::string, std::string>> probe_reachability(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

}  // namespace quendal
