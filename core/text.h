#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendal {

// ASCII case: only A-Z change, so the result does not depend on the process locale and UTF-8
// bytes pass through untouched.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The first `count` characters (code points) of UTF-8 text, never splitting one; shorter text whole.
std::string first_characters(std::string_view text, std::size_t count);

// The last `count` characters (code points) of UTF-8 text, never splitting one; shorter text whole.
std::string last_characters(std::string_view text, std::size_t count);

// Whether the bytes are well-formed UTF-8: no stray continuation byte, no truncated or overlong
// sequence, no surrogate and nothing beyond U+10FFFF.
bool is_valid_utf8(std::string_view text);

// At most the first `count` bytes of UTF-8 text, cut back so that no character is split.
std::string first_bytes(std::string_view text, std::size_t count);

// The blanks of C's isspace in the "C" locale: space, tab, line feed, carriage return, form feed,
// vertical tab.
inline constexpr std::string_view kAsciiBlanks = " \t\n\r\f\v";
// The blanks between the words of an HTTP header value.
inline constexpr std::string_view kSpaceAndTab = " \t";

// `text` without the leading and trailing bytes that are in `blanks`.
std::string_view trim(std::string_view text, std::string_view blanks);

// `text` without leading and trailing white space in the Unicode sense (every White_Space code
// point, UTF-8 encoded); a byte that begins no valid character is not white space.
std::string_view trim_white_space(std::string_view text);

bool is_ascii_digit(char c);

// The lines of a log text ("\n" separated, a "\r" before it dropped, no empty piece after a final
// line break).
std::vector<std::string_view> split_log_lines(std::string_view text);

// Decimal digits only, no sign and no blanks; none when empty, when any other character appears or
// when the value does not fit 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view digits);

// A number as the state files hold it: ASCII blanks around it and one leading '+' are allowed.
std::optional<std::uint64_t> parse_unsigned_text(std::string_view text);

}  // namespace quendal
