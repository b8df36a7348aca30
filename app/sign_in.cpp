#include "app/sign_in.h"

#include "app/not_available.h"

namespace quendal {

QCoro::Task<std::expected<JsonAnswer, std::string>> quendal_login(AppHandle, std::string, std::string)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<JsonAnswer, std::string>> quendal_check_auth(AppHandle, std::string)
{
    co_return std::unexpected(not_available_yet());
}

QCoro::Task<std::expected<JsonAnswer, std::string>> quendal_oauth_complete(AppHandle, OAuthCompletion)
{
    co_return std::unexpected(not_available_yet());
}

void quendal_logout(AppHandle) {}

}  // namespace quendal
