#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendal {

// Picks the one call of an XSI calls list that a call action is meant for: by the XSI call id, then
// by the external tracking id, then by the caller's number, and the only call when just one is
// listed. Several calls and no identity that picks one give nothing: the action must never reach
// an arbitrary call. The list is read by exact tag texts, not with an XML parser, so that the same
// lists match the same way. Writes its reasoning to the log.
std::optional<std::string> find_xsi_call_id(std::string_view body, std::string_view clean_number,
                                            const std::optional<std::string>& ext_tracking_id,
                                            const std::optional<std::string>& xsi_call_id);

// The trimmed text of the first "<callId>" element of `fragment`; nothing when it is missing, not
// closed or blank (a later callId is not looked for).
std::optional<std::string> first_call_id(std::string_view fragment);

// The ASCII digits of `text`, in their order.
std::string digits_only(std::string_view text);

// `text` with every run of 4 or more ASCII digits written as as many "#".
std::string redact_digit_runs(std::string_view text);

// Every non-blank "<callId>" text of the list, trimmed, in document order.
std::vector<std::string> listed_call_ids(std::string_view body);

// The list cut after each closing call tag ("</call>" or "</xsi:call>", in any letter case); text
// after the last one belongs to no block.
std::vector<std::string_view> call_blocks(std::string_view body);

// How an optional text appears in the log: None, or Some("value").
std::string debug_optional(const std::optional<std::string>& value);

}  // namespace quendal
