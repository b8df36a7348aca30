#pragma once

#include <chrono>
#include <expected>
#include <string>

#include <QCoroTask>

namespace quendal::platform {

// How long a vault call may wait for the secret store. A keyring prompt that nobody answers, or a
// store that hangs, must not hold up sign-in or start-up: past this the call fails.
inline constexpr std::chrono::milliseconds kVaultTimeLimit{10'000};

// A secret store entry is either there, confirmed absent, or could not be reached (a locked
// keyring, no Secret Service yet, no answer in time); callers must not treat the last as the second.
struct VaultError {
    enum class Kind { NotFound, Failed };
    Kind kind = Kind::Failed;
    std::string message;

    bool not_found() const { return kind == Kind::NotFound; }
};

// The failure of a call the secret store did not answer within `limit`.
VaultError vault_no_answer(std::chrono::milliseconds limit);

// Every call answers within the vault's time limit; the event loop keeps running meanwhile.
class Vault {
public:
    virtual ~Vault() = default;

    virtual QCoro::Task<std::expected<std::string, VaultError>> get(std::string account) = 0;
    virtual QCoro::Task<std::expected<void, VaultError>> set(std::string account, std::string secret) = 0;
    virtual QCoro::Task<std::expected<void, VaultError>> remove(std::string account) = 0;
};

}  // namespace quendal::platform
