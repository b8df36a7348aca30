#include "core/session_vault.h"

#include "core/local_log.h"
#include "platform/vault.h"

namespace quendal {

std::optional<std::string> vault_get_password(platform::Vault& vault, const std::string& account)
{
    auto secret = vault.get(account);
    if (!secret)
        return std::nullopt;
    return std::move(*secret);
}

bool vault_set_password(platform::Vault& vault, const std::string& account, const std::string& password)
{
    if (auto stored = vault.set(account, password); !stored) {
        write_log("KEYRING: store failed: " + stored.error().message);
        return false;
    }
    return true;
}

void vault_delete_password(platform::Vault& vault, const std::string& account)
{
    (void)vault.remove(account);
}

}  // namespace quendal
