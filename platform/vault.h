#pragma once

#include <expected>
#include <string>

namespace quendal::platform {

// A secret store entry is either there, confirmed absent, or could not be reached (a locked
// keyring, no Secret Service yet); callers must not treat the last as the second.
struct VaultError {
    enum class Kind { NotFound, Failed };
    Kind kind = Kind::Failed;
    std::string message;

    bool not_found() const { return kind == Kind::NotFound; }
};

class Vault {
public:
    virtual ~Vault() = default;

    virtual std::expected<std::string, VaultError> get(const std::string& account) = 0;
    virtual std::expected<void, VaultError> set(const std::string& account, const std::string& secret) = 0;
    virtual std::expected<void, VaultError> remove(const std::string& account) = 0;
};

}  // namespace quendal::platform
