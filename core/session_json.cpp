/*
 * Turns a session into JSON text and back, and reads the members a sign-in grants from looser
 * JSON. The member names and their order come from the visitors declared with the session, so
 * reading, writing and the duplicate check follow one list. Reading is strict: the text is
 * bounded, parsed while its top-level keys are watched, and then handed to the object or the array
 * reader, whose first failure becomes the result. Reading granted members instead puts a fallback
 * in place of what is missing or mistyped.
 */
#include "core/session_json.h"

#include <set>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/json_fields.h"
#include "platform/outside_json.h"

namespace quendal {

namespace {

using nlohmann::json;

// The first eight members of the file are required.
constexpr std::size_t kRequiredMembers = 8;

bool is_session_member(std::string_view name)
{
    // The visitor needs an instance to walk, so one empty session serves only for its member
    // names.
    static const Session names_only;
    bool found = false;
    visit_session_members(names_only, [&](std::string_view member, const auto&) { found = found || member == name; });
    return found;
}

// The file's typing: text members must be JSON strings, `use_websocket` a JSON boolean, `company_id`
// any value.
std::expected<void, std::string> read_member(std::string_view name, std::string& out, const json& value)
{
    if (!value.is_string())
        return std::unexpected(std::string(name) + " must be a string");
    out = value.get<std::string>();
    return {};
}

std::expected<void, std::string> read_member(std::string_view name, bool& out, const json& value)
{
    if (!value.is_boolean())
        return std::unexpected(std::string(name) + " must be a boolean");
    out = value.get<bool>();
    return {};
}

std::expected<void, std::string> read_member(std::string_view, json& out, const json& value)
{
    out = value;
    return {};
}

// The object form: every member by name, the first failure in the file's order.
std::expected<void, std::string> read_object_members(const json& value, Session& session)
{
    std::size_t index = 0;
    std::expected<void, std::string> read;
    visit_session_members(session, [&](std::string_view name, auto& member) {
        const std::size_t at = index++;
        // The visitor cannot be stopped early, so after a failure the remaining members are passed
        // over and the first error stands.
        if (!read)
            return;
        const auto it = value.find(std::string(name));
        // Indexes 0 to 7 are required. From index 8 on, an absent member keeps what the caller put
        // in the session beforehand.
        if (it == value.end()) {
            if (at < kRequiredMembers)
                read = std::unexpected("missing field " + std::string(name));
            return;
        }
        read = read_member(name, member, *it);
    });
    return read;
}

// The array form: the members in the file's order, as many as the array holds.
std::expected<void, std::string> read_array_members(const json& value, Session& session)
{
    std::size_t index = 0;
    std::expected<void, std::string> read;
    visit_session_members(session, [&](std::string_view name, auto& member) {
        const std::size_t at = index++;
        // A short array is not an error here: with 8 elements, the member at index 8 and those
        // after it keep their presets.
        if (read && at < value.size())
            read = read_member(name, member, value[at]);
    });
    return read;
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
        // Depth 1 means a key of the outermost object. Keys inside a nested value, such as an
        // object held by `company_id`, lie deeper and may repeat a member's name.
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (is_session_member(key) && !seen.insert(key).second && !repeated)
                repeated = key;
        }
        // True keeps the parsed item, so the callback only observes and the resulting value is
        // unchanged.
        return true;
    };
    // Size and nesting are checked before the parser runs, so an oversized or very deep text is
    // never built into a value.
    if (text.size() > kMaxOutsideJsonBytes || !within_json_depth(text))
        return std::unexpected(std::string("not a JSON text"));
    const json value = json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::unexpected(std::string("not a JSON text"));

    Session session;
    // Set before reading, because the readers leave an absent optional member untouched.
    session.auth_method = default_auth_method();
    // Counted through the visitor so that the upper limit for the array form grows with the member
    // list.
    std::size_t members = 0;
    visit_session_members(session, [&](std::string_view, const auto&) { ++members; });
    if (value.is_object()) {
        // A repeated member is reported ahead of a missing or mistyped one.
        if (repeated)
            return std::unexpected("duplicate field " + *repeated);
        if (auto read = read_object_members(value, session); !read)
            return std::unexpected(read.error());
    } else if (value.is_array()) {
        if (value.size() < kRequiredMembers || value.size() > members)
            return std::unexpected("array of " + std::to_string(value.size()) + " elements");
        if (auto read = read_array_members(value, session); !read)
            return std::unexpected(read.error());
    } else {
        return std::unexpected(std::string("neither an object nor an array"));
    }
    session.password.clear();
    return session;
}

std::expected<std::string, std::string> serialize_session(const Session& session)
{
    // The ordered type keeps insertion order, which is the declared order; the plain type would
    // sort the keys.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    visit_session_members(session, [&](std::string_view name, const auto& member) {
        out[std::string(name)] = nlohmann::ordered_json(member);
    });
    // `dump` throws on a string that is not valid UTF-8; that becomes the error result.
    try {
        return out.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

void read_granted_members(const json& source, Session& session)
{
    const auto read = [&](std::string_view name, auto& member) {
        // The member's own type picks the rule: a JSON member takes the value as it is, a text
        // member only a JSON string. Either way the old content is overwritten, also when the
        // source lacks the name.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, json>) {
            const json* value = json_field(source, name);
            member = value ? *value : json();
        } else {
            member = string_field(source, name).value_or("");
        }
    };
    visit_granted_members(session, read);
}

}  // namespace quendal
