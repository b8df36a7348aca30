#include "calldata/xsi_call_matching.h"

#include <cstdio>

#include "calldata/fill_text.h"
#include "core/local_log.h"
#include "core/text.h"

namespace quendal {

namespace {

constexpr std::string_view kCallIdOpen = "<callId>";
constexpr std::string_view kCallIdClose = "</callId>";
constexpr std::string_view kCallHalfPrefix = "callhalf-";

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

// The trimmed text of the first `tag` of the block up to the next "</"; empty when the tag is
// missing or nothing closes it.
std::string_view tracking_id_in(std::string_view block, std::string_view tag)
{
    const auto open = block.find(tag);
    if (open == std::string_view::npos)
        return {};
    const auto start = open + tag.size();
    const auto close = block.find("</", start);
    if (close == std::string_view::npos)
        return {};
    return trim_white_space(block.substr(start, close - start));
}

void log_shape(const std::vector<std::string_view>& blocks, std::string_view body)
{
    const std::string_view first = blocks.empty() ? body : blocks.front();
    // The preview is a peer's text: its digit runs (numbers, ids) are hidden and it stays on one line.
    const std::string preview = first_characters(redact_digit_runs(first), 300);
    write_log(fill("XSI LOOKUP SHAPE: blocks={} first={}", blocks.size(), escape_control_characters(preview)));
}

}  // namespace

std::vector<std::string> listed_call_ids(std::string_view body)
{
    std::vector<std::string> ids;
    std::size_t from = 0;
    for (;;) {
        const auto open = body.find(kCallIdOpen, from);
        if (open == std::string_view::npos)
            break;
        const auto start = open + kCallIdOpen.size();
        const auto close = body.find(kCallIdClose, start);
        if (close == std::string_view::npos)
            break;
        const std::string_view id = trim_white_space(body.substr(start, close - start));
        if (!id.empty())
            ids.emplace_back(id);
        from = close + kCallIdClose.size();
    }
    return ids;
}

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

std::optional<std::string> first_call_id(std::string_view fragment)
{
    const auto open = fragment.find(kCallIdOpen);
    if (open == std::string_view::npos)
        return std::nullopt;
    const auto start = open + kCallIdOpen.size();
    const auto close = fragment.find(kCallIdClose, start);
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view id = trim_white_space(fragment.substr(start, close - start));
    if (id.empty())
        return std::nullopt;
    return std::string(id);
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
    flush(text.size());
    return out;
}

std::string debug_optional(const std::optional<std::string>& value)
{
    return value ? "Some(" + debug_text(*value) + ")" : std::string("None");
}

std::optional<std::string> find_xsi_call_id(std::string_view body, std::string_view clean_number,
                                            const std::optional<std::string>& ext_tracking_id,
                                            const std::optional<std::string>& xsi_call_id)
{
    const std::vector<std::string> ids = listed_call_ids(body);
    write_log(fill("XSI XML PARSE: found {} callIds: {} (ext_tracking_id={} xsi_call_id={})", ids.size(),
                   debug_list(ids), debug_optional(ext_tracking_id), debug_optional(xsi_call_id)));
    if (ids.empty())
        return std::nullopt;

    if (xsi_call_id && !xsi_call_id->empty()) {
        const std::string_view wanted = strip_call_half(*xsi_call_id);
        for (const auto& id : ids) {
            if (strip_call_half(id) == wanted) {
                write_log(fill("XSI LOOKUP: matched by callId {} -> {}", escape_control_characters(*xsi_call_id),
                               escape_control_characters(id)));
                return id;
            }
        }
        write_log(fill("XSI LOOKUP: callId {} not in /calls, falling back", escape_control_characters(*xsi_call_id)));
    }

    const std::vector<std::string_view> blocks = call_blocks(body);

    if (ext_tracking_id && !ext_tracking_id->empty()) {
        for (const std::string_view block : blocks) {
            std::string_view listed = tracking_id_in(block, "<xsi:extTrackingId>");
            if (listed.empty())
                listed = tracking_id_in(block, "<extTrackingId>");
            if (listed.empty() || listed != *ext_tracking_id)
                continue;
            if (auto id = first_call_id(block)) {
                write_log(fill("XSI LOOKUP: matched by extTrackingId {} -> callId {}",
                               escape_control_characters(listed), escape_control_characters(*id)));
                return id;
            }
        }
        write_log(fill("XSI LOOKUP: extTrackingId {} not found in /calls XML, falling back",
                       escape_control_characters(*ext_tracking_id)));
        log_shape(blocks, body);
    }

    if (!clean_number.empty()) {
        const std::string_view key =
            clean_number.size() >= 10 ? clean_number.substr(clean_number.size() - 10) : clean_number;
        for (const std::string_view block : blocks) {
            if (digits_only(block).find(key) == std::string::npos)
                continue;
            if (auto id = first_call_id(block)) {
                write_log(fill("XSI LOOKUP: matched by number -> callId {}", escape_control_characters(*id)));
                return id;
            }
        }
    }

    if (ids.size() == 1)
        return ids.front();

    write_log(
        fill("XSI LOOKUP: {} active calls but neither callId, extTrackingId nor number matched, refusing to act on an "
             "arbitrary call",
             ids.size()));
    log_shape(blocks, body);
    return std::nullopt;
}

}  // namespace quendal
