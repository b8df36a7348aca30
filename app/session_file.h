#pragma once

#include <optional>

#include "app/session.h"

namespace quendal {
namespace platform {
class Vault;
}

// The saved session of "session.json" with its password from the vault, or none.
std::optional<Session> load_session(platform::Vault& vault);

// Writes the persisted members of the session to "session.json" (never the password). A failure is
// ignored.
void save_session(const Session& session);

}  // namespace quendal
