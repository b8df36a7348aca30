/*
 * Reports a secret store that ran out of time as Failed, never as NotFound.
 */
#include "platform/vault.h"

namespace quendal::platform {

VaultError vault_no_answer(std::chrono::milliseconds limit)
{
    return {VaultError::Kind::Failed,
            "the secret store did not answer within " + std::to_string(limit.count()) + " ms"};
}

}  // namespace quendal::platform
