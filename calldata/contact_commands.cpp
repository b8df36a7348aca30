#include "calldata/contact_commands.h"

#include "app/not_available.h"

namespace quendal {

QCoro::Task<std::expected<std::string, std::string>> search_contacts(AppHandle, std::string)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<std::string, std::string>> get_caller_history(AppHandle, std::string)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<std::string, std::string>> save_contact(AppHandle, std::string)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<std::string, std::string>> get_integration_fields(AppHandle)
{
    co_return std::unexpected(not_available_yet());
}

}  // namespace quendal
