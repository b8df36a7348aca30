#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/session.h"

namespace quendal {

// How a session was obtained when its record does not say.
std::string default_auth_method();

// Reads a session from JSON text. The text is one object holding the persisted members by name (each
// at most once; other keys are skipped), or one array holding them in declared order (at least the
// eight required ones). The texts must be JSON strings, `use_websocket` a JSON boolean, `company_id`
// any value. The password is always empty after a read. The error text is never shown to the user.
std::expected<Session, std::string> deserialize_session(std::string_view text);

// The persisted members in declared order, one per line indented by two spaces, without a line end
// after the closing brace. The password is never written. Fails only on text that is not UTF-8.
std::expected<std::string, std::string> serialize_session(const Session& session);

}  // namespace quendal
