/*
 * Checks the text helpers with tables of inputs and expected results: cutting UTF-8 from either
 * end, comparing and lowering ASCII case, trimming blanks, reading unsigned decimals and judging
 * whether bytes are valid UTF-8. A row is one struct value; INSTANTIATE_TEST_SUITE_P turns it into
 * a test and the TEST_P body passes it to the helpers. Where a body calls several helpers on one
 * row, the row pins how they differ on the same input, so a new case needs an expectation for each
 * of them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace quendal {
namespace {

// "é" is two bytes, "€" three, "😀" four.
constexpr std::string_view kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";

// The same limit is read once as characters and once as bytes. kMixed has 5 characters in 11
// bytes, so a limit of 4 keeps four characters (10 bytes) in one cut and two characters (3 bytes)
// in the other.
struct CutCase {
    std::string_view text;
    std::size_t count;
    std::string_view characters;  // first_characters
    std::string_view bytes;       // first_bytes
};

class CutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTest, NeverSplitsACharacter)
{
    const auto& c = GetParam();
    EXPECT_EQ(first_characters(c.text, c.count), c.characters) << c.count;
    // A byte limit that falls inside a character is lowered to that character's start: kMixed can
    // be cut after 0, 1, 3, 6, 10 or 11 bytes, so a limit of 9 yields 6.
    EXPECT_EQ(first_bytes(c.text, c.count), c.bytes) << c.count;
}

INSTANTIATE_TEST_SUITE_P(Utf8, CutTest,
                         ::testing::Values(CutCase{"", 0, "", ""}, CutCase{"", 5, "", ""}, CutCase{"abc", 0, "", ""},
                                           CutCase{"abc", 2, "ab", "ab"}, CutCase{"abc", 3, "abc", "abc"},
                                           CutCase{"abc", 9, "abc", "abc"}, CutCase{kMixed, 1, "a", "a"},
                                           CutCase{kMixed, 2, "a\xC3\xA9", "a"},
                                           CutCase{kMixed, 3, "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9"},
                                           CutCase{kMixed, 4, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9"},
                                           CutCase{kMixed, 5, kMixed, "a\xC3\xA9"},
                                           CutCase{kMixed, 6, kMixed, "a\xC3\xA9\xE2\x82\xAC"},
                                           CutCase{kMixed, 9, kMixed, "a\xC3\xA9\xE2\x82\xAC"},
                                           CutCase{kMixed, 10, kMixed, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                                           CutCase{kMixed, 11, kMixed, kMixed},
                                           // A stray continuation byte at the start counts as a character of its own.
                                           CutCase{"\x80\x80x", 1, "\x80\x80", ""}));

struct CaseCase {
    std::string_view a;
    std::string_view b;
    bool equal;
};

class AsciiCaseTest : public ::testing::TestWithParam<CaseCase> {};

TEST_P(AsciiCaseTest, FoldsOnlyAsciiLetters)
{
    const auto& c = GetParam();
    EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Comparing directly and comparing the lowered copies have to agree on a pair.
    EXPECT_EQ(ascii_lower(c.a) == ascii_lower(c.b), c.equal) << c.a << " / " << c.b;
}

// "[" and "{" (0x5B, 0x7B) differ by 0x20, as a capital and its small letter do, and so do "@" and
// "`" (0x40, 0x60); a fold that set that bit without a range check would call them equal. The
// second bytes of the non-ASCII pair, 0x89 and 0xA9, differ by 0x20 as well.
INSTANTIATE_TEST_SUITE_P(Pairs, AsciiCaseTest,
                         ::testing::Values(CaseCase{"", "", true}, CaseCase{"charset", "CharSet", true},
                                           CaseCase{"HTTPS", "https", true}, CaseCase{"held", "hel", false},
                                           CaseCase{"a1-_Z", "A1-_z", true}, CaseCase{"[", "{", false},
                                           CaseCase{"@", "`", false},
                                           // Non-ASCII letters keep their case.
                                           CaseCase{"\xC3\x89", "\xC3\xA9", false}));

TEST(AsciiLowerTest, LeavesEverythingButAsciiCapitals)
{
    EXPECT_EQ(ascii_lower("Content-TYPE \xC3\x89Z"), "content-type \xC3\x89z");
    EXPECT_EQ(ascii_lower('Q'), 'q');
    // As a lone byte 0xC9 is a capital letter in Latin-1, so a lowering that followed such a
    // locale instead of the ASCII range would change it.
    EXPECT_EQ(ascii_lower('\xC9'), '\xC9');
}

// One text with the results of three trims that differ in their set of blanks. Blanks inside the
// text stay, as "a b" shows.
struct TrimCase {
    std::string_view text;
    std::string_view ascii;        // trim(text, kAsciiBlanks)
    std::string_view space_tab;    // trim(text, kSpaceAndTab)
    std::string_view white_space;  // trim_white_space(text)
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, StripsOnlyItsOwnBlanks)
{
    const auto& c = GetParam();
    EXPECT_EQ(trim(c.text, kAsciiBlanks), c.ascii);
    // Trimming stops at the first byte outside the set: from " \t\r\n\f\v" this call takes the
    // space and the tab and leaves the other four, though the other two calls strip them too.
    EXPECT_EQ(trim(c.text, kSpaceAndTab), c.space_tab);
    EXPECT_EQ(trim_white_space(c.text), c.white_space);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TrimTest,
    ::testing::Values(TrimCase{"", "", "", ""}, TrimCase{"   ", "", "", ""},
                      TrimCase{" \t\r\n\f\v", "", "\r\n\f\v", ""}, TrimCase{"x", "x", "x", "x"},
                      TrimCase{"  a b  ", "a b", "a b", "a b"}, TrimCase{"\t1.2.3\r\n", "1.2.3", "1.2.3\r\n", "1.2.3"},
                      // No-break space, ideographic space and line separator are white space only in
                      // the Unicode sense.
                      TrimCase{"\xC2\xA0id\xE3\x80\x80", "\xC2\xA0id\xE3\x80\x80", "\xC2\xA0id\xE3\x80\x80", "id"},
                      TrimCase{"\xE2\x80\xA8 \xC2\x85", "\xE2\x80\xA8 \xC2\x85", "\xE2\x80\xA8 \xC2\x85", ""},
                      // A lone lead byte is no white space, nor a character ending in 0xA0.
                      TrimCase{"\xC2 x", "\xC2 x", "\xC2 x", "\xC2 x"},
                      TrimCase{"x\xE2\x82\xA0", "x\xE2\x82\xA0", "x\xE2\x82\xA0", "x\xE2\x82\xA0"}));

// std::nullopt means the text is refused, which keeps a refusal apart from the number 0.
struct NumberCase {
    std::string_view text;
    std::optional<std::uint64_t> digits;   // parse_unsigned
    std::optional<std::uint64_t> lenient;  // parse_unsigned_text
};

class UnsignedTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(UnsignedTest, ReadsDecimalDigitsWithinSixtyFourBits)
{
    const auto& c = GetParam();
    EXPECT_EQ(parse_unsigned(c.text), c.digits) << c.text;
    // The lenient reader also takes white space around the number and one plus directly before the
    // digits, so " 42\n" and "+5" are read while "+ 42" and "++5" are not.
    EXPECT_EQ(parse_unsigned_text(c.text), c.lenient) << c.text;
}

// 18446744073709551615 is 2^64 - 1, the largest value that fits; one more is refused and does not
// wrap round to 0. It has 20 digits like the refused numbers, so counting digits would not tell
// them apart.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnsignedTest,
    ::testing::Values(NumberCase{"0", 0, 0}, NumberCase{"007", 7, 7}, NumberCase{"123", 123, 123},
                      NumberCase{"", std::nullopt, std::nullopt}, NumberCase{" ", std::nullopt, std::nullopt},
                      NumberCase{"+", std::nullopt, std::nullopt}, NumberCase{"+5", std::nullopt, 5},
                      NumberCase{"++5", std::nullopt, std::nullopt}, NumberCase{"-5", std::nullopt, std::nullopt},
                      NumberCase{" 42\n", std::nullopt, 42}, NumberCase{"\t+42 \r\n", std::nullopt, 42},
                      NumberCase{"+ 42", std::nullopt, std::nullopt}, NumberCase{"4 2", std::nullopt, std::nullopt},
                      NumberCase{"1.5", std::nullopt, std::nullopt}, NumberCase{"0x10", std::nullopt, std::nullopt},
                      NumberCase{"18446744073709551615", 18446744073709551615ull, 18446744073709551615ull},
                      NumberCase{"18446744073709551616", std::nullopt, std::nullopt},
                      NumberCase{"99999999999999999999", std::nullopt, std::nullopt},
                      NumberCase{"\xD9\xA1", std::nullopt, std::nullopt}));

struct LastCase {
    std::string_view text;
    std::size_t count;
    std::string_view characters;
};

class LastCharactersTest : public ::testing::TestWithParam<LastCase> {};

TEST_P(LastCharactersTest, NeverSplitsACharacter)
{
    EXPECT_EQ(last_characters(GetParam().text, GetParam().count), GetParam().characters) << GetParam().count;
}

// Counted from the end, 2 characters of kMixed are the four-byte one and "z", 5 bytes in all. A
// count of 6 exceeds its five characters and gives the whole text.
INSTANTIATE_TEST_SUITE_P(Utf8, LastCharactersTest,
                         ::testing::Values(LastCase{"", 3, ""}, LastCase{"abc", 0, ""}, LastCase{"abc", 2, "bc"},
                                           LastCase{"abc", 9, "abc"}, LastCase{kMixed, 1, "z"},
                                           LastCase{kMixed, 2, "\xF0\x9F\x98\x80z"},
                                           LastCase{kMixed, 3, "\xE2\x82\xAC\xF0\x9F\x98\x80z"},
                                           LastCase{kMixed, 5, kMixed}, LastCase{kMixed, 6, kMixed}));

struct Utf8Case {
    const char* name;
    std::string_view text;
    bool valid;
};

// GoogleTest finds this overload through the namespace of Utf8Case, so both must stay in the same
// one. It prints the name in place of the row's bytes, which may not be valid text.
void PrintTo(const Utf8Case& c, std::ostream* os)
{
    *os << c.name;
}

class ValidUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8Test, AcceptsOnlyWellFormedText)
{
    EXPECT_EQ(is_valid_utf8(GetParam().text), GetParam().valid);
}

// The names become test names, so they must be unique and free of spaces and dashes. The length 3
// keeps the text from ending at its NUL. "\xC3" and "a" are separate literals because a hex escape
// would take the "a" as another digit. F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80
// 80 the value after it; ED A0 80 would be U+D800.
INSTANTIATE_TEST_SUITE_P(Texts, ValidUtf8Test,
                         ::testing::Values(Utf8Case{"empty", "", true}, Utf8Case{"mixed", kMixed, true},
                                           Utf8Case{"nul_is_a_character", std::string_view("a\0b", 3), true},
                                           Utf8Case{"largest", "\xF4\x8F\xBF\xBF", true},
                                           Utf8Case{"stray_continuation", "a\x80", false},
                                           Utf8Case{"truncated", "\xE2\x82", false},
                                           Utf8Case{"truncated_before_ascii",
                                                    "\xC3"
                                                    "a",
                                                    false},
                                           Utf8Case{"overlong_slash", "\xC0\xAF", false},
                                           Utf8Case{"overlong_three_bytes", "\xE0\x80\xAF", false},
                                           Utf8Case{"surrogate", "\xED\xA0\x80", false},
                                           Utf8Case{"beyond_unicode", "\xF4\x90\x80\x80", false},
                                           Utf8Case{"five_byte_lead", "\xF8\x88\x80\x80\x80", false},
                                           Utf8Case{"ff_byte", "\xFF", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal
