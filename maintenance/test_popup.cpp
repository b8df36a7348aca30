#include "maintenance/test_popup.h"

#include "core/not_available.h"

namespace quendal {

QCoro::Task<std::expected<std::string, std::string>> test_popup(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<std::string, std::string>> test_sse_event(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

}  // namespace quendal
