#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/vault.h"

namespace quendal::test {

// A credential vault in memory. `unreachable` makes every call fail as a locked or absent secret
// store does; `refuse_store` makes only the stores fail. Every call is recorded ("get alice",
// "set bob", "remove alice").
class FakeVault final : public platform::Vault {
public:
    std::map<std::string, std::string> entries;
    bool unreachable = false;
    bool refuse_store = false;
    std::vector<std::string> calls;

    std::expected<std::string, platform::VaultError> get(const std::string& account) override;
    std::expected<void, platform::VaultError> set(const std::string& account, const std::string& secret) override;
    std::expected<void, platform::VaultError> remove(const std::string& account) override;
};

}  // namespace quendal::test
