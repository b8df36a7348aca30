#include "app/session_file.h"

namespace quendal {

std::optional<Session> load_session(platform::Vault&)
{
    return std::nullopt;
}

}  // namespace quendal
