#include "calls/popup_windows.h"

namespace quendal {

std::expected<void, std::string> spawn_standby_popup(AppHandle)
{
    return {};
}

}  // namespace quendal
