/*
 * Supplies the Linux build's display name and lower-case identifier as constants.
 */
#include "platform/system_name.h"

namespace quendal::platform {

std::string_view system_display_name()
{
    return "Linux";
}

std::string_view system_id()
{
    return "linux";
}

}  // namespace quendal::platform
