#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "platform/vault.h"

namespace quendal::platform {

// The credential vault on the desktop's secret store (Secret Service on Linux) through QtKeychain,
// with its insecure plain-file fallback switched off. Entries are filed under the service id given
// here, one per account.
//
// QtKeychain answers asynchronously; each call awaits its job's answer on the running event loop for
// at most `time_limit`. A job that has not answered by then is a failure, never an empty secret and
// never a missing entry. Needs the application object.
class KeychainVault final : public Vault {
public:
    explicit KeychainVault(std::string service, std::chrono::milliseconds time_limit = kVaultTimeLimit);

    QCoro::Task<std::expected<std::string, VaultError>> get(std::string account) override;
    QCoro::Task<std::expected<void, VaultError>> set(std::string account, std::string secret) override;
    QCoro::Task<std::expected<void, VaultError>> remove(std::string account) override;

private:
    std::string service_;
    std::chrono::milliseconds time_limit_;
};

// What a keychain job's outcome means for the vault: nothing when it answered without an error;
// otherwise "not found" for a missing entry and a failure for everything else, including a job that
// never answered (whatever its error code then says). `job_error` is the job's QKeychain::Error.
std::optional<VaultError> keychain_job_error(bool answered, int job_error, std::string error_text,
                                             std::chrono::milliseconds time_limit);

}  // namespace quendal::platform
