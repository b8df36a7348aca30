#include "maintenance/notification_suppression.h"

#include "core/not_available.h"

namespace quendal {

std::expected<std::string, std::string> suppress_webex_notifications(AppHandle, bool)
{
    return std::unexpected(not_available_yet());
}

}  // namespace quendal
