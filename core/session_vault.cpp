/*
 * Wraps the vault's asynchronous calls for sign-in passwords and reduces their detailed results to
 * what callers need: a value or none, a yes or no, or nothing at all.
 */
#include "core/session_vault.h"

#include "core/local_log.h"
#include "platform/vault.h"

namespace quendal {

QCoro::Task<std::optional<std::string>> vault_get_password(platform::Vault& vault, std::string account)
{
    auto secret = co_await vault.get(std::move(account));
    // The error is dropped here, so a missing entry and a failed read look the same.
    if (!secret)
        co_return std::nullopt;
    co_return std::move(*secret);
}

QCoro::Task<bool> vault_set_password(platform::Vault& vault, std::string account, std::string password)
{
    if (auto stored = co_await vault.set(std::move(account), std::move(password)); !stored) {
        write_log("KEYRING: store failed: " + stored.error().message);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> vault_delete_password(platform::Vault& vault, std::string account)
{
    (void)co_await vault.remove(std::move(account));
}

}  // namespace quendal
