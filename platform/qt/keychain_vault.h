#pragma once

#include <string>

#include "platform/vault.h"

namespace quendal::platform {

// The credential vault on the desktop's secret store (Secret Service on Linux) through QtKeychain,
// with its insecure plain-file fallback switched off. Entries are filed under the service id given
// here, one per account.
//
// QtKeychain answers asynchronously; each call here waits for its answer in a local event loop, since
// the session file's callers are synchronous and the first of them runs before the main loop starts.
// Other events may be handled during that wait. Needs the application object.
class KeychainVault final : public Vault {
public:
    explicit KeychainVault(std::string service);

    std::expected<std::string, VaultError> get(const std::string& account) override;
    std::expected<void, VaultError> set(const std::string& account, const std::string& secret) override;
    std::expected<void, VaultError> remove(const std::string& account) override;

private:
    std::string service_;
};

}  // namespace quendal::platform
