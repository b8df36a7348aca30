#include "core/session_json.h"

#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/outside_json.h"

namespace quendal {

namespace {

using nlohmann::json;

// The persisted members, in the order of the file and of the array form.
constexpr std::array<std::string_view, 11> kMembers = {
    "session_token", "user_id",     "extension",     "group_id",      "company_id",  "xsi_base_url",
    "expires_at",    "xsi_user_id", "use_websocket", "websocket_url", "auth_method",
};
constexpr std::size_t kRequiredMembers = 8;

std::optional<std::size_t> member_index(std::string_view name)
{
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        if (kMembers[i] == name)
            return i;
    }
    return std::nullopt;
}

std::expected<void, std::string> assign_text(std::string& out, std::size_t index, const json& value)
{
    if (!value.is_string())
        return std::unexpected(std::string(kMembers[index]) + " must be a string");
    out = value.get<std::string>();
    return {};
}

std::expected<void, std::string> assign_member(Session& session, std::size_t index, const json& value)
{
    switch (index) {
        case 0:
            return assign_text(session.session_token, index, value);
        case 1:
            return assign_text(session.user_id, index, value);
        case 2:
            return assign_text(session.extension, index, value);
        case 3:
            return assign_text(session.group_id, index, value);
        case 4:
            session.company_id = value;
            return {};
        case 5:
            return assign_text(session.xsi_base_url, index, value);
        case 6:
            return assign_text(session.expires_at, index, value);
        case 7:
            return assign_text(session.xsi_user_id, index, value);
        case 8:
            if (!value.is_boolean())
                return std::unexpected(std::string("use_websocket must be a boolean"));
            session.use_websocket = value.get<bool>();
            return {};
        case 9:
            return assign_text(session.websocket_url, index, value);
        default:
            return assign_text(session.auth_method, index, value);
    }
}

}  // namespace

std::string default_auth_method()
{
    return "password";
}

std::expected<Session, std::string> deserialize_session(std::string_view text)
{
    // The generic parser keeps the last of two equal keys; the record's own members may appear only
    // once, so the top level's keys are watched while parsing.
    std::set<std::string> seen;
    std::optional<std::string> repeated;
    const json::parser_callback_t watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (member_index(key) && !seen.insert(key).second && !repeated)
                repeated = key;
        }
        return true;
    };
    if (text.size() > kMaxOutsideJsonBytes || !within_json_depth(text))
        return std::unexpected(std::string("not a JSON text"));
    const json value = json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::unexpected(std::string("not a JSON text"));

    Session session;
    session.auth_method = default_auth_method();
    if (value.is_object()) {
        if (repeated)
            return std::unexpected("duplicate field " + *repeated);
        for (std::size_t i = 0; i < kMembers.size(); ++i) {
            const auto it = value.find(kMembers[i]);
            if (it == value.end()) {
                if (i < kRequiredMembers)
                    return std::unexpected("missing field " + std::string(kMembers[i]));
                continue;
            }
            if (auto assigned = assign_member(session, i, *it); !assigned)
                return std::unexpected(assigned.error());
        }
    } else if (value.is_array()) {
        if (value.size() < kRequiredMembers || value.size() > kMembers.size())
            return std::unexpected("array of " + std::to_string(value.size()) + " elements");
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto assigned = assign_member(session, i, value[i]); !assigned)
                return std::unexpected(assigned.error());
        }
    } else {
        return std::unexpected(std::string("neither an object nor an array"));
    }
    session.password.clear();
    return session;
}

std::expected<std::string, std::string> serialize_session(const Session& session)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["session_token"] = session.session_token;
    out["user_id"] = session.user_id;
    out["extension"] = session.extension;
    out["group_id"] = session.group_id;
    out["company_id"] = nlohmann::ordered_json(session.company_id);
    out["xsi_base_url"] = session.xsi_base_url;
    out["expires_at"] = session.expires_at;
    out["xsi_user_id"] = session.xsi_user_id;
    out["use_websocket"] = session.use_websocket;
    out["websocket_url"] = session.websocket_url;
    out["auth_method"] = session.auth_method;
    try {
        return out.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace quendal
