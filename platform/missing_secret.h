#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QCoroTask>

#include "platform/vault.h"

namespace quendal::platform {

// Whether the secret store really holds no entry for the account after the vault library said "not
// found". A locked keyring (no unlock prompt at login, a store still starting) also answers "not
// found"; only an answer from the store that nothing matches, locked or not, confirms it. Returns
// the error to report instead when the absence cannot be confirmed, also when the store does not
// answer within `limit`.
QCoro::Task<std::optional<VaultError>> unconfirmed_absence(std::string service, std::string account,
                                                           std::chrono::milliseconds limit);

}  // namespace quendal::platform
