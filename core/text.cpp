/*
 * Provides text helpers that work on bytes but respect UTF-8 characters, along with ASCII case
 * folding, number parsing and line splitting. Cutting and trimming find character borders by
 * skipping continuation bytes, and `decode_at` supplies code points where their value matters.
 * Malformed input does not stop these helpers; `is_valid_utf8` is the one that rejects it.
 * Functions returning views point into the caller's text, which must outlive them.
 */
#include "core/text.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quendal {

namespace {

bool is_continuation(unsigned char c)
{
    // Continuation bytes (10xxxxxx) belong to the character started before them.
    return (c & 0xC0) == 0x80;
}

// The code point at `i` of UTF-8 text and its length; a byte that begins no valid character
// stands for itself.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: 0xC3 starts two bytes, 0xE2 three. A stray
    // continuation byte or one from 0xF8 up counts as one.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 1;
    // The sequence would run past the end, so its lead byte stands alone and no byte outside the
    // text is read.
    if (i + length > text.size())
        return {lead, 1};
    char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if (!is_continuation(c))
            return {lead, 1};
        // Each continuation byte adds six bits: for C3 A9, 0x03 shifted by six is 0xC0, and with
        // 0x29 it gives 0xE9.
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, length};
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

char ascii_lower(char c)
{
    // Independent of the locale. Bytes of multi-byte characters lie outside A to Z and pass
    // unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string first_characters(std::string_view text, std::size_t count)
{
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
        // Takes one byte whatever it is, then its continuation bytes, so the loop advances even on
        // malformed text.
        ++i;
        while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i])))
            ++i;
    }
    return std::string(text.substr(0, i));
}

std::string last_characters(std::string_view text, std::size_t count)
{
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen < count; ++seen) {
        // Steps back to the character's first byte. With the bytes 61 C3 A9 and a count of 1,
        // `start` goes from 3 to 2 to 1, and C3 A9 is returned.
        --start;
        while (start > 0 && is_continuation(static_cast<unsigned char>(text[start])))
            --start;
    }
    return std::string(text.substr(start));
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The lowest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
        // refused as an overlong form.
        char32_t smallest = 0;
        if ((lead >> 5) == 0x6) {
            length = 2;
            smallest = 0x80;
        } else if ((lead >> 4) == 0xE) {
            length = 3;
            smallest = 0x800;
        } else if ((lead >> 3) == 0x1E) {
            length = 4;
            smallest = 0x10000;
        } else {
            return false;
        }
        const auto [cp, used] = decode_at(text, i);
        // `decode_at` reports length 1 for a cut or broken sequence, which differs from the
        // expected 2 to 4. The other tests refuse overlong forms, values beyond Unicode and
        // surrogates.
        if (used != length || cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string first_bytes(std::string_view text, std::size_t count)
{
    if (text.size() <= count)
        return std::string(text);
    std::size_t end = count;
    // `text[end]` is the first byte left out. If it continues a character, the cut would split
    // that character, so the whole character is dropped: C3 A9 limited to 1 byte gives empty text.
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end])))
        --end;
    return std::string(text.substr(0, end));
}

std::string_view trim(std::string_view text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const auto [cp, length] = decode_at(text, start);
        if (!is_white_space(cp))
            break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        while (begin > start && is_continuation(static_cast<unsigned char>(text[begin])))
            --begin;
        const auto [cp, length] = decode_at(text, begin);
        // The character must end exactly at `end`; otherwise stray continuation bytes follow it
        // and trimming stops. For 61 C2 A0, `begin` is 1 and the length 2, so the no-break space
        // is removed and `end` becomes 1.
        if (begin + length != end || !is_white_space(cp))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::optional<std::uint64_t> parse_unsigned(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_ascii_digit(c))
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a digit 5 still fits and gives the maximum, while a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> parse_unsigned_text(std::string_view text)
{
    text = trim(text, kAsciiBlanks);
    // One plus sign is allowed: " +5 " gives 5, while "+", "++5" and "-5" give none.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    return parse_unsigned(text);
}

std::vector<std::string_view> split_log_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A line end closes a line and opens no further one: "a\r\nb\n" gives "a" and "b", and "\n\n"
    // gives two empty lines.
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // The last line has no line end, so a carriage return at its end is kept.
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace quendal
