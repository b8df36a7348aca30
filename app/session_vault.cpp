/*
 * Wraps the vault's results for callers that need only a password or a yes or no; the reason for a
 * failed store goes to the local log.
 */
#include "app/session_vault.h"

#include "app/local_log.h"
#include "platform/vault.h"

namespace quendal {

std::optional<std::string> vault_get_password(platform::Vault& vault, const std::string& account)
{
    auto secret = vault.get(account);
    if (!secret)
        return std::nullopt;
    return *secret;
}

bool vault_set_password(platform::Vault& vault, const std::string& account, const std::string& password)
{
    auto stored = vault.set(account, password);
    if (!stored)
        write_log("KEYRING: store failed: " + stored.error().message);
    return stored.has_value();
}

}  // namespace quendal
