#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calldata/xsi_documents.h"

namespace quendal {

// The outcome of matching a calls list: the chosen callId, or none; `needs_details` when the list
// names no remote party for some of its calls, so that only the calls' own details can tell which
// one is the caller's.
struct XsiLookup {
    std::optional<std::string> call_id;
    bool needs_details = false;
};

// Picks the one listed call that a call action is meant for: by the XSI call id, then by the
// external tracking id, then by the caller's number compared with each call's remote party alone
// (never with ids, addresses of the call itself or the document around it), and the only call when
// just one is listed. Several calls and no identity that picks exactly one give nothing: the action
// must never reach an arbitrary call. `body` is the list's text, shown (digits hidden) in the log
// when nothing is chosen. Writes its reasoning to the log.
XsiLookup find_xsi_call_id(std::string_view body, const std::vector<XsiCall>& calls, std::string_view clean_number,
                           const std::optional<std::string>& ext_tracking_id,
                           const std::optional<std::string>& xsi_call_id);

// The same choice among the details of the listed calls, read one by one because the list named no
// remote party: by tracking id, then by number; exactly one match, or nothing.
std::optional<std::string> find_call_in_details(const std::vector<XsiCall>& details, std::string_view clean_number,
                                                const std::optional<std::string>& ext_tracking_id);

// Whether the other party of a call is the one with this clean number: the number's key (the number
// itself up to 9 digits, its last 10 digits when longer) is found among the digits of the party's
// address, user id or name, each field on its own.
bool remote_party_has_number(const XsiRemoteParty& party, std::string_view clean_number);

// The ASCII digits of `text`, in their order.
std::string digits_only(std::string_view text);

// `text` with every run of 4 or more ASCII digits written as as many "#".
std::string redact_digit_runs(std::string_view text);

// The list's text cut after each closing call tag ("</call>" or "</xsi:call>", in any letter case),
// for the log's preview of a list nothing was chosen from; text after the last one belongs to no
// block.
std::vector<std::string_view> call_blocks(std::string_view body);

// How an optional text appears in the log: None, or Some("value").
std::string debug_optional(const std::optional<std::string>& value);

}  // namespace quendal
