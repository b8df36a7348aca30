#include "core/json_fields.h"

#include <limits>

namespace quendal {

const nlohmann::json* json_field(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_field(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = json_field(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> bool_field(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = json_field(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> json_int64(const nlohmann::json& value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> int64_field(const nlohmann::json& object, std::string_view key)
{
    const nlohmann::json* value = json_field(object, key);
    return value ? json_int64(*value) : std::nullopt;
}

}  // namespace quendal
