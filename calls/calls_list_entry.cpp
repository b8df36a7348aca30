/*
 * Turns the raw items of a calls list into typed entries, settling missing and mistyped values
 * here so that the code acting on the list need not look at the JSON again. Items that are not
 * objects are counted but give no entry.
 */
#include "calls/calls_list_entry.h"

#include "core/json_fields.h"
#include "core/text.h"

namespace quendal {

namespace {

std::optional<std::string> text_at_pointer(const nlohmann::json& entry, const char* pointer)
{
    const nlohmann::json::json_pointer at(pointer);
    // `at` throws on a path that does not resolve, such as an empty "segments" array, so the path
    // is tested first.
    if (!entry.contains(at))
        return std::nullopt;
    const auto& value = entry.at(at);
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// "held", "answered", or nothing, from the entry's first segment.
std::optional<std::string> listed_state(const nlohmann::json& entry)
{
    // The sub-status is asked first because it is the finer one: a segment with status "answered"
    // and sub-status "held" reads as "held".
    if (const auto sub = text_at_pointer(entry, "/segments/0/sub_status");
        sub && equal_ignoring_ascii_case(*sub, "held"))
        return "held";
    if (const auto status = text_at_pointer(entry, "/segments/0/status");
        status && equal_ignoring_ascii_case(*status, "answered"))
        return "answered";
    return std::nullopt;
}

CallsListEntry read_entry(nlohmann::json entry)
{
    CallsListEntry read;
    read.id = int64_field(entry, "id");
    read.tracking_id = string_field(entry, "ext_tracking_id");
    if (read.tracking_id && read.tracking_id->empty())
        read.tracking_id.reset();
    read.direction = string_field(entry, "direction").value_or("?");
    read.remote_number = string_field(entry, "remote_number").value_or("?");
    if (const auto integration = entry.find("integration");
        integration != entry.end() && integration->is_array() && !integration->empty())
        read.contacts = *integration;
    if (const auto links = entry.find("default_links"); links != entry.end())
        read.default_links = *links;
    read.state = listed_state(entry);
    // Has to come last, since the reads above still need the entry that is moved away here.
    read.object = std::move(entry);
    return read;
}

}  // namespace

CallsList read_calls_list(std::vector<nlohmann::json> calls)
{
    CallsList list;
    list.listed = calls.size();
    for (auto& entry : calls) {
        if (!entry.is_object())
            continue;
        if (string_field(entry, "_source") == "ws_synthesized")
            list.synthesized = true;
        list.entries.push_back(read_entry(std::move(entry)));
    }
    return list;
}

}  // namespace quendal
