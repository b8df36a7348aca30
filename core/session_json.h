#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

// The members a sign-in grants as one JSON object (keys in ascending order), from a session or from
// any record that holds them under the same names.
template <typename Record>
nlohmann::json granted_members_json(const Record& record)
{
    nlohmann::json out = nlohmann::json::object();
    visit_granted_members(record, [&](std::string_view name, const auto& value) { out[std::string(name)] = value; });
    return out;
}

// Reads the members a sign-in grants from a JSON object into `session`, leniently: a text member that
// is absent or not a JSON string reads as the empty text, an absent `company_id` as null. A source
// that is not an object gives every fallback.
void read_granted_members(const nlohmann::json& source, Session& session);

}  // namespace quendal
