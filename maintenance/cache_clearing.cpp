#include "maintenance/cache_clearing.h"

#include "core/not_available.h"

namespace quendal {

std::expected<void, std::string> clear_cache_and_restart(AppHandle)
{
    return std::unexpected(not_available_yet());
}

}  // namespace quendal
