#pragma once

#include <optional>
#include <string>

#include <QCoroTask>

namespace quendal {
namespace platform {
class Vault;
}

// The sign-in password of an XSI account in the credential vault (one entry per account, under the
// application identifier). Nothing is logged.
//
// None when there is no entry or it cannot be read; callers that must tell the two apart ask the
// vault itself.
QCoro::Task<std::optional<std::string>> vault_get_password(platform::Vault& vault, std::string account);

// Creates or replaces the entry. A refusal (also a vault that does not answer in time) is logged as
// "KEYRING: store failed: {}" and never reaches the caller as a failure; the result only says whether
// the vault now holds the password.
QCoro::Task<bool> vault_set_password(platform::Vault& vault, std::string account, std::string password);

// Deletes the entry; a missing entry and every failure are ignored.
QCoro::Task<> vault_delete_password(platform::Vault& vault, std::string account);

}  // namespace quendal
