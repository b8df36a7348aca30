#pragma once

#include <optional>
#include <string>

#include "platform/vault.h"

namespace quendal::platform {

// Whether the secret store really holds no entry for the account after the vault library said "not
// found". A locked keyring (no unlock prompt at login, a store still starting) also answers "not
// found"; only an answer from the store that nothing matches, locked or not, confirms it. Returns
// the error to report instead when the absence cannot be confirmed.
std::optional<VaultError> unconfirmed_absence(const std::string& service, const std::string& account);

}  // namespace quendal::platform
