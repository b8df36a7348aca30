#include "app/monitors.h"

#include "core/not_available.h"

namespace quendal {

std::expected<std::string, std::string> get_monitors(AppHandle)
{
    return std::unexpected(not_available_yet());
}

}  // namespace quendal
