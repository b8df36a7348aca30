#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendal {

// The other party of a call as XSI names it; any field may be empty.
struct XsiRemoteParty {
    std::string address;  // "tel:+15552220002", "sip:1088@example.com"
    std::string user_id;  // "bob@example.com"
    std::string name;     // "Bob Smith", or the number itself for an unknown caller

    bool empty() const { return address.empty() && user_id.empty() && name.empty(); }
};

// One call leg: from a calls list (where real servers give only the callId) or from the call's own
// details, which carry the rest.
struct XsiCall {
    std::string call_id;  // never empty
    std::string ext_tracking_id;
    XsiRemoteParty remote_party;
};

// An XSI error answer.
struct XsiErrorInfo {
    std::string summary;
    std::string summary_english;
    std::string error_code;
};

// What a calls-list answer holds: the listed calls in document order (a call without a callId is
// not listed), or the error the server answered instead.
struct XsiCallsList {
    std::vector<XsiCall> calls;
    std::optional<XsiErrorInfo> error;
};

// One device registration of the user's profile.
struct XsiRegistration {
    std::string line_port;
    std::string user_agent;
    std::string endpoint_type;
};

// The readers of the XSI answers the program acts on. Each takes the answer's text as received and
// gives its content or one error text: the XML rules of `read_xsi_tree` (any prefix of the XSI
// namespace, declarations, white space, unknown elements and attributes read alike; no document
// type; size and depth limits), then the expected root element.

// A calls list: root "Calls" (or "ErrorInfo"). An empty or blank answer lists no calls.
std::expected<XsiCallsList, std::string> read_xsi_calls(std::string_view xml);

// One call's details: root "Call". An "ErrorInfo" answer is an error naming its summary.
std::expected<XsiCall, std::string> read_xsi_call(std::string_view xml);

// An error answer: root "ErrorInfo".
std::expected<XsiErrorInfo, std::string> read_xsi_error_info(std::string_view xml);

// The registrations profile: root "Registrations", every "registration" element inside it.
std::expected<std::vector<XsiRegistration>, std::string> read_xsi_registrations(std::string_view xml);

}  // namespace quendal
