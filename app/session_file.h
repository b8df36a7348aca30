#pragma once

#include <optional>

#include "app/session.h"

namespace quendal {
namespace platform {
class Vault;
}

// The saved session of "session.json" with its password from the vault, or none.
std::optional<Session> load_session(platform::Vault& vault);

}  // namespace quendal
