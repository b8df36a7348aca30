#include "calls/popup_placement.h"

#include "app/not_available.h"

namespace quendal {

std::expected<platform::LogicalPosition, std::string> get_popup_position(AppHandle)
{
    return std::unexpected(not_available_yet());
}

void save_popup_position(AppHandle, double, double) {}

}  // namespace quendal
