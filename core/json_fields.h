#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quendal {

// Readers of one member of a JSON object from a peer or a state file. A value that is no object, a
// missing member and a member of another type all read as missing, so a malformed document never
// throws; callers pick their own default with value_or.

// The member whatever its type; nullptr when there is none.
const nlohmann::json* json_field(const nlohmann::json& object, std::string_view key);

std::optional<std::string> string_field(const nlohmann::json& object, std::string_view key);
std::optional<bool> bool_field(const nlohmann::json& object, std::string_view key);

// A whole number that fits a signed 64-bit integer; fractions (even 7.0), larger numbers and other
// types are none.
std::optional<std::int64_t> json_int64(const nlohmann::json& value);
std::optional<std::int64_t> int64_field(const nlohmann::json& object, std::string_view key);

}  // namespace quendal
