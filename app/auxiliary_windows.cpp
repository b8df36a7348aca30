#include "app/auxiliary_windows.h"

namespace quendal {

std::expected<void, std::string> open_login_window(AppHandle)
{
    return {};
}

std::expected<void, std::string> spawn_warmup_window(AppHandle)
{
    return {};
}

}  // namespace quendal
