#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <QTimer>

#include "platform/vault.h"

namespace quendal::test {

// A credential vault in memory. `unreachable` makes every call fail as a locked or absent secret
// store does; `refuse_store` makes only the stores fail. With `hold_answers` every call waits, as
// behind a keyring prompt, until `release()` or until `time_limit` passes, when it fails as a vault
// that got no answer does. Every call is recorded when it starts ("get alice", "set bob",
// "remove alice"); `answered` counts the calls that have ended.
class FakeVault final : public platform::Vault {
public:
    FakeVault();

    std::map<std::string, std::string> entries;
    bool unreachable = false;
    bool refuse_store = false;
    bool hold_answers = false;
    std::chrono::milliseconds time_limit = platform::kVaultTimeLimit;
    std::vector<std::string> calls;
    int answered = 0;

    // Lets the held calls answer from the entries.
    void release();

    QCoro::Task<std::expected<std::string, platform::VaultError>> get(std::string account) override;
    QCoro::Task<std::expected<void, platform::VaultError>> set(std::string account, std::string secret) override;
    QCoro::Task<std::expected<void, platform::VaultError>> remove(std::string account) override;

private:
    // Whether the call may answer: at once, or after a release within the time limit.
    QCoro::Task<bool> wait_for_answer();

    QTimer release_;
};

}  // namespace quendal::test
