/*
 * Turns XSI answers into plain structures. Each reader parses the text into an element tree,
 * checks the name of the root, and copies out the few child texts the program uses. The readers
 * share no state, and the tree is gone once they return. Failures come back as error texts.
 */
#include "calldata/xsi_documents.h"

#include "calldata/fill_text.h"
#include "calldata/xsi_xml_tree.h"
#include "core/text.h"

namespace quendal {

namespace {

std::expected<XsiElement, std::string> read_root(std::string_view xml, std::string_view wanted)
{
    auto root = read_xsi_tree(xml);
    if (!root)
        return root;
    // The comparison is exact, letter case included.
    if (root->name != wanted)
        return std::unexpected(fill("expected an XSI {} document, found {}", wanted, root->name));
    return root;
}

XsiErrorInfo error_info_of(const XsiElement& root)
{
    return XsiErrorInfo{root.text_of("summary"), root.text_of("summaryEnglish"), root.text_of("errorCode")};
}

// Without a "remoteParty" element the party stays empty; together with an empty tracking id, that
// is what makes the matching ask for the call's details.
XsiCall call_of(const XsiElement& call)
{
    XsiCall out{call.text_of("callId"), call.text_of("extTrackingId"), {}};
    if (const XsiElement* party = call.find("remoteParty"))
        out.remote_party = XsiRemoteParty{party->text_of("address"), party->text_of("userId"), party->text_of("name")};
    return out;
}

// Goes down through wrapper elements of any name, so registrations are found at any depth and in
// document order. It does not look inside a registration for further ones.
void collect_registrations(const XsiElement& element, std::vector<XsiRegistration>& out)
{
    for (const auto& child : element.children) {
        if (child.name == "registration")
            out.push_back(
                XsiRegistration{child.text_of("linePort"), child.text_of("userAgent"), child.text_of("endpointType")});
        else
            collect_registrations(child, out);
    }
}

}  // namespace

std::expected<XsiCallsList, std::string> read_xsi_calls(std::string_view xml)
{
    if (trim_white_space(xml).empty())
        return XsiCallsList{};
    auto root = read_xsi_tree(xml);
    if (!root)
        return std::unexpected(root.error());
    // This counts as a successful read, so the caller must look at `error` before taking the empty
    // list to mean that there are no calls.
    if (root->name == "ErrorInfo")
        return XsiCallsList{{}, error_info_of(*root)};
    if (root->name != "Calls")
        return std::unexpected(fill("expected an XSI Calls document, found {}", root->name));
    XsiCallsList list;
    for (const auto& child : root->children) {
        if (child.name != "call")
            continue;
        XsiCall call = call_of(child);
        // Dropping a call without an id keeps the rule that `call_id` is never empty, and such a
        // call could not be addressed anyway.
        if (!call.call_id.empty())
            list.calls.push_back(std::move(call));
    }
    return list;
}

std::expected<XsiCall, std::string> read_xsi_call(std::string_view xml)
{
    auto root = read_xsi_tree(xml);
    if (!root)
        return std::unexpected(root.error());
    if (root->name == "ErrorInfo")
        return std::unexpected("XSI error: " + error_info_of(*root).summary);
    if (root->name != "Call")
        return std::unexpected(fill("expected an XSI Call document, found {}", root->name));
    XsiCall call = call_of(*root);
    // The list reader skips such a call, but here it is the whole answer, so it becomes an error.
    if (call.call_id.empty())
        return std::unexpected(std::string("XSI Call document without a callId"));
    return call;
}

std::expected<XsiErrorInfo, std::string> read_xsi_error_info(std::string_view xml)
{
    auto root = read_root(xml, "ErrorInfo");
    if (!root)
        return std::unexpected(root.error());
    return error_info_of(*root);
}

std::expected<std::vector<XsiRegistration>, std::string> read_xsi_registrations(std::string_view xml)
{
    auto root = read_root(xml, "Registrations");
    if (!root)
        return std::unexpected(root.error());
    std::vector<XsiRegistration> out;
    collect_registrations(*root, out);
    return out;
}

}  // namespace quendal
