/*
 * Pins down how the typed JSON readers treat a member: each gives a value only for its own type
 * and nothing otherwise, without converting. Every row is parsed once and passed to all four
 * readers, so it shows both which one accepts the value and that the others refuse it. json_field
 * tells a mistyped member from an absent one.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "core/json_fields.h"

namespace quendal {
namespace {

// At most one of text, flag and number is set, as a JSON value has one type. A row with present
// true and none of them set has a member that no typed reader takes, such as null or 1.0.
struct FieldCase {
    const char* document;
    std::optional<std::string> text;
    std::optional<bool> flag;
    std::optional<std::int64_t> number;
    bool present;
};

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

// Every reader looks at member "v"; the wrong type, a missing member and a document that is no
// object all read as missing.
TEST_P(FieldTest, ReadsOnlyTheExpectedType)
{
    const auto& c = GetParam();
    // parse() throws on malformed text, so each row must hold valid JSON.
    const auto document = nlohmann::json::parse(c.document);
    EXPECT_EQ(string_field(document, "v"), c.text) << c.document;
    EXPECT_EQ(bool_field(document, "v"), c.flag) << c.document;
    // 9223372036854775807 is the largest int64 and is read; one more reads as missing instead of
    // wrapping to a negative number.
    EXPECT_EQ(int64_field(document, "v"), c.number) << c.document;
    // An explicit null still counts as present, since the member exists.
    EXPECT_EQ(json_field(document, "v") != nullptr, c.present) << c.document;
}

// Names match by case, so "V" is not "v", and an array or a string that contains "v" has no such
// member.
INSTANTIATE_TEST_SUITE_P(
    Documents, FieldTest,
    ::testing::Values(FieldCase{R"({"v":"x"})", "x", std::nullopt, std::nullopt, true},
                      FieldCase{R"({"v":""})", "", std::nullopt, std::nullopt, true},
                      FieldCase{R"({"v":true})", std::nullopt, true, std::nullopt, true},
                      FieldCase{R"({"v":false})", std::nullopt, false, std::nullopt, true},
                      FieldCase{R"({"v":0})", std::nullopt, std::nullopt, 0, true},
                      FieldCase{R"({"v":-7})", std::nullopt, std::nullopt, -7, true},
                      FieldCase{R"({"v":9223372036854775807})", std::nullopt, std::nullopt,
                                std::numeric_limits<std::int64_t>::max(), true},
                      FieldCase{R"({"v":9223372036854775808})", std::nullopt, std::nullopt, std::nullopt, true},
                      FieldCase{R"({"v":1.0})", std::nullopt, std::nullopt, std::nullopt, true},
                      FieldCase{R"({"v":"1"})", "1", std::nullopt, std::nullopt, true},
                      FieldCase{R"({"v":"true"})", "true", std::nullopt, std::nullopt, true},
                      FieldCase{R"({"v":null})", std::nullopt, std::nullopt, std::nullopt, true},
                      FieldCase{R"({"v":[1]})", std::nullopt, std::nullopt, std::nullopt, true},
                      FieldCase{R"({"v":{"v":1}})", std::nullopt, std::nullopt, std::nullopt, true},
                      FieldCase{R"({"w":"x"})", std::nullopt, std::nullopt, std::nullopt, false},
                      FieldCase{R"({"V":"x"})", std::nullopt, std::nullopt, std::nullopt, false},
                      FieldCase{R"({})", std::nullopt, std::nullopt, std::nullopt, false},
                      FieldCase{R"(["v"])", std::nullopt, std::nullopt, std::nullopt, false},
                      FieldCase{R"("v")", std::nullopt, std::nullopt, std::nullopt, false},
                      FieldCase{R"(null)", std::nullopt, std::nullopt, std::nullopt, false},
                      FieldCase{R"(3)", std::nullopt, std::nullopt, std::nullopt, false}));

}  // namespace
}  // namespace quendal
