#include "app/tray.h"

namespace quendal {

std::expected<void, std::string> build_tray(AppHandle)
{
    return {};
}

}  // namespace quendal

namespace quendal {

void rebuild_tray_menu(AppHandle) {}

}  // namespace quendal
