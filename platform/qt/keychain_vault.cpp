#include "platform/qt/keychain_vault.h"

namespace quendal::platform {

KeychainVault::KeychainVault(std::string service) : service_(std::move(service)) {}

std::expected<std::string, VaultError> KeychainVault::get(const std::string&)
{
    return std::unexpected(VaultError{VaultError::Kind::Failed, "not available"});
}

std::expected<void, VaultError> KeychainVault::set(const std::string&, const std::string&)
{
    return std::unexpected(VaultError{VaultError::Kind::Failed, "not available"});
}

std::expected<void, VaultError> KeychainVault::remove(const std::string&)
{
    return std::unexpected(VaultError{VaultError::Kind::Failed, "not available"});
}

}  // namespace quendal::platform
