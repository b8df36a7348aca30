#include "tests/support/fake_vault.h"

namespace quendal::test {

namespace {

platform::VaultError locked()
{
    return {platform::VaultError::Kind::Failed, "The secret store is locked"};
}

}  // namespace

std::expected<std::string, platform::VaultError> FakeVault::get(const std::string& account)
{
    calls.push_back("get " + account);
    if (unreachable)
        return std::unexpected(locked());
    const auto it = entries.find(account);
    if (it == entries.end())
        return std::unexpected(platform::VaultError{platform::VaultError::Kind::NotFound, "Entry not found"});
    return it->second;
}

std::expected<void, platform::VaultError> FakeVault::set(const std::string& account, const std::string& secret)
{
    calls.push_back("set " + account);
    if (unreachable || refuse_store)
        return std::unexpected(locked());
    entries[account] = secret;
    return {};
}

std::expected<void, platform::VaultError> FakeVault::remove(const std::string& account)
{
    calls.push_back("remove " + account);
    if (unreachable)
        return std::unexpected(locked());
    if (entries.erase(account) == 0)
        return std::unexpected(platform::VaultError{platform::VaultError::Kind::NotFound, "Entry not found"});
    return {};
}

}  // namespace quendal::test
