/*
 * Decides which listed call an action is meant for, by narrowing from the surest identity to the
 * weakest. The list is tried first by call id, then by tracking id, then by number; if that leaves
 * the choice open and some call carries no identity but its id, the answer asks for the details.
 * The same tracking id and number steps then run on those details. No state is kept between the
 * two passes, so the caller must hand over the same number and tracking id again.
 */
#include "calldata/xsi_call_matching.h"

#include <algorithm>
#include <cstdio>

#include "calldata/fill_text.h"
#include "core/local_log.h"
#include "core/text.h"

namespace quendal {

namespace {

constexpr std::string_view kCallHalfPrefix = "callhalf-";

// Repeated prefixes all go, so "callhalf-callhalf-12:0" and " 12:0 " both become "12:0". The
// prefix is matched in lower case only. The result is a view into the argument, which must outlive
// it.
std::string_view strip_call_half(std::string_view id)
{
    id = trim_white_space(id);
    while (id.starts_with(kCallHalfPrefix))
        id.remove_prefix(kCallHalfPrefix.size());
    return id;
}

std::string debug_text(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the "below 0x20"
        // test as a control character.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[12];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
                    out += escaped;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

std::string debug_list(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += debug_text(items[i]);
    }
    return out + "]";
}

void log_shape(std::string_view body)
{
    const std::vector<std::string_view> blocks = call_blocks(body);
    // Without any closing tag the whole body stands in, so the log still shows what was received.
    const std::string_view first = blocks.empty() ? body : blocks.front();
    // The preview is a peer's text: its digit runs (numbers, ids) are hidden and it stays on one line.
    const std::string preview = first_characters(redact_digit_runs(first), 300);
    write_log(fill("XSI LOOKUP SHAPE: blocks={} first={}", blocks.size(), escape_control_characters(preview)));
}

}  // namespace

// The tags are searched in a lower-case copy, but the blocks are cut from `body` at the same
// offsets, so they keep its letter case and are valid only as long as its text. The first block
// also holds whatever precedes the first call, such as the document's head.
std::vector<std::string_view> call_blocks(std::string_view body)
{
    static constexpr std::string_view kPlain = "</call>";
    static constexpr std::string_view kPrefixed = "</xsi:call>";
    const std::string lower = ascii_lower(body);
    std::vector<std::string_view> blocks;
    std::size_t start = 0;
    // Each kind of closing tag is looked for again only once the blocks have passed its last match,
    // so a body that lacks one of them is read once, not once per block.
    std::size_t plain = lower.find(kPlain);
    std::size_t prefixed = lower.find(kPrefixed);
    for (;;) {
        if (plain != std::string::npos && plain < start)
            plain = lower.find(kPlain, start);
        if (prefixed != std::string::npos && prefixed < start)
            prefixed = lower.find(kPrefixed, start);
        std::size_t end = std::string::npos;
        // The nearer of the two closing tags ends the block, so a body that mixes both forms is
        // still cut in document order.
        if (plain != std::string::npos && (prefixed == std::string::npos || plain < prefixed))
            end = plain + kPlain.size();
        else if (prefixed != std::string::npos)
            end = prefixed + kPrefixed.size();
        if (end == std::string::npos)
            break;
        blocks.push_back(body.substr(start, end - start));
        start = end;
    }
    return blocks;
}

std::string digits_only(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (is_ascii_digit(c))
            out += c;
    return out;
}

std::string redact_digit_runs(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t run = 0;
    // Writes out the `run` digits that end just before `end`: "12 34567" becomes "12 #####". With
    // no digits pending it appends nothing, so it can be called before every other character.
    const auto flush = [&](std::size_t end) {
        if (run >= 4)
            out.append(run, '#');
        else
            out.append(text.substr(end - run, run));
        run = 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_ascii_digit(text[i])) {
            ++run;
            continue;
        }
        flush(i);
        out += text[i];
    }
    // A run that reaches the end of the text has no later character to flush it; without this call
    // those digits would be lost.
    flush(text.size());
    return out;
}

std::string debug_optional(const std::optional<std::string>& value)
{
    return value ? "Some(" + debug_text(*value) + ")" : std::string("None");
}

namespace {

// The part of a clean number that must appear: the number itself up to 9 digits, else its last 10
// digits, so that a leading country code does not prevent a match.
std::string_view number_key(std::string_view clean_number)
{
    // For "15552220002" the cut starts at 11 - 10 = 1 and gives "5552220002", which is also found
    // in a party address written without the leading 1.
    return clean_number.size() >= 10 ? clean_number.substr(clean_number.size() - 10) : clean_number;
}

}  // namespace

bool remote_party_has_number(const XsiRemoteParty& party, std::string_view clean_number)
{
    // An empty key is found in any text, so without this test a missing number would match every
    // call.
    if (clean_number.empty())
        return false;
    const std::string_view key = number_key(clean_number);
    // The fields are searched one at a time; joined together, the end of one and the start of the
    // next could form the key by chance.
    for (const std::string* field : {&party.address, &party.user_id, &party.name})
        if (digits_only(*field).find(key) != std::string::npos)
            return true;
    return false;
}

namespace {

// The calls whose tracking id is `wanted`, and those whose remote party has the number.
std::vector<const XsiCall*> calls_with_tracking_id(const std::vector<XsiCall>& calls, const std::string& wanted)
{
    // The pointers lead into `calls`, so they hold only while that vector stays alive and
    // unchanged.
    std::vector<const XsiCall*> out;
    for (const auto& call : calls)
        if (!call.ext_tracking_id.empty() && call.ext_tracking_id == wanted)
            out.push_back(&call);
    return out;
}

std::vector<const XsiCall*> calls_with_number(const std::vector<XsiCall>& calls, std::string_view clean_number)
{
    std::vector<const XsiCall*> out;
    for (const auto& call : calls)
        if (remote_party_has_number(call.remote_party, clean_number))
            out.push_back(&call);
    return out;
}

// An empty identity counts as not given, so it neither matches nor logs a miss.
bool wanted(const std::optional<std::string>& identity)
{
    return identity && !identity->empty();
}

void log_refusal(std::size_t count)
{
    write_log(
        fill("XSI LOOKUP: {} active calls but neither callId, extTrackingId nor number matched, refusing to act on an "
             "arbitrary call",
             count));
}

// One call named by the tracking id, else by the number; the lines say which, or that several
// calls had the caller's number (acting on either could reach someone else's call). A missed
// tracking id shows the list's `shape` in the log when there is one.
std::optional<std::string> match_by_party(const std::vector<XsiCall>& calls, std::string_view clean_number,
                                          const std::optional<std::string>& ext_tracking_id,
                                          std::optional<std::string_view> shape)
{
    if (wanted(ext_tracking_id)) {
        const auto by_tracking = calls_with_tracking_id(calls, *ext_tracking_id);
        // Neither zero nor several matches settle it: both go on to the number, which may still
        // single out one call.
        if (by_tracking.size() == 1) {
            write_log(fill("XSI LOOKUP: matched by extTrackingId {} -> callId {}",
                           escape_control_characters(*ext_tracking_id),
                           escape_control_characters(by_tracking.front()->call_id)));
            return by_tracking.front()->call_id;
        }
        write_log(fill("XSI LOOKUP: extTrackingId {} not found in /calls XML, falling back",
                       escape_control_characters(*ext_tracking_id)));
        // Only the pass over the list gives a shape; the pass over the details has no single body
        // to show.
        if (shape)
            log_shape(*shape);
    }
    const auto by_number = calls_with_number(calls, clean_number);
    if (by_number.size() == 1) {
        write_log(
            fill("XSI LOOKUP: matched by number -> callId {}", escape_control_characters(by_number.front()->call_id)));
        return by_number.front()->call_id;
    }
    if (by_number.size() > 1)
        write_log(fill("XSI LOOKUP: {} calls have the number, refusing to choose one", by_number.size()));
    return std::nullopt;
}

}  // namespace

XsiLookup find_xsi_call_id(std::string_view body, const std::vector<XsiCall>& calls, std::string_view clean_number,
                           const std::optional<std::string>& ext_tracking_id,
                           const std::optional<std::string>& xsi_call_id)
{
    std::vector<std::string> ids;
    for (const auto& call : calls)
        ids.push_back(call.call_id);
    write_log(fill("XSI XML PARSE: found {} callIds: {} (ext_tracking_id={} xsi_call_id={})", ids.size(),
                   debug_list(ids), debug_optional(ext_tracking_id), debug_optional(xsi_call_id)));
    // The empty result means no call and no need for details, since there is nothing to read them
    // for.
    if (ids.empty())
        return {};

    // The prefix is dropped on both sides, so a wanted "callhalf-12:0" finds a listed "12:0". What
    // is returned is the id as the list spells it, not as the caller gave it.
    if (wanted(xsi_call_id)) {
        const std::string_view wanted_id = strip_call_half(*xsi_call_id);
        for (const auto& id : ids) {
            if (strip_call_half(id) == wanted_id) {
                write_log(fill("XSI LOOKUP: matched by callId {} -> {}", escape_control_characters(*xsi_call_id),
                               escape_control_characters(id)));
                return {id, false};
            }
        }
        write_log(fill("XSI LOOKUP: callId {} not in /calls, falling back", escape_control_characters(*xsi_call_id)));
    }

    if (auto id = match_by_party(calls, clean_number, ext_tracking_id, body))
        return {id, false};

    // A sole call is taken even when none of the identities given matched it. The steps above
    // could only have given this same id, so their order before this one changes just the log.
    if (ids.size() == 1)
        return {ids.front(), false};

    // Real servers list only each call's id: its tracking id and other party are in its details.
    const bool thin_list = std::any_of(calls.begin(), calls.end(), [](const XsiCall& call) {
        return call.ext_tracking_id.empty() && call.remote_party.empty();
    });
    // One call without a party or tracking id is enough to ask for details. A call id alone is
    // not, because the comparison of ids is already done. Two calls listed by id only, with the
    // number "5552220002", give {nullopt, true}; without number and tracking id they are refused.
    if (thin_list && (wanted(ext_tracking_id) || !clean_number.empty())) {
        write_log(fill("XSI LOOKUP: {} active calls name no remote party, reading their details", ids.size()));
        return {std::nullopt, true};
    }

    log_refusal(ids.size());
    log_shape(body);
    return {};
}

// There is no rule for a sole call here: if two calls were listed and one has ended since, the one
// left must still match by tracking id or number.
std::optional<std::string> find_call_in_details(const std::vector<XsiCall>& details, std::string_view clean_number,
                                                const std::optional<std::string>& ext_tracking_id)
{
    if (auto id = match_by_party(details, clean_number, ext_tracking_id, std::nullopt))
        return id;
    log_refusal(details.size());
    return std::nullopt;
}

}  // namespace quendal
