/*
 * Feeds parse_outside_json texts at and just past its depth and size limits, along with broken and
 * odd ones, and checks whether each is parsed or refused. The nested texts are built from
 * kMaxJsonDepth, so the boundary cases move with the limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/outside_json.h"

namespace quendal {
namespace {

std::string nested_arrays(std::size_t depth, std::string_view inside = "")
{
    return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

// Depth 2 gives {"a":{"a":1}}. The innermost 1 is needed: a key without a value would be refused
// as bad syntax, whatever its depth.
std::string nested_objects(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += R"({"a":)";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

struct OutsideCase {
    std::string name;
    std::string text;
    bool parsed;
};

class OutsideJsonTest : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(OutsideJsonTest, ParsesOrRefusesWithoutHarm)
{
    const auto& c = GetParam();
    const auto value = parse_outside_json(c.text);
    // A refusal comes back as a discarded value, which is distinct from a parsed JSON null.
    EXPECT_EQ(!value.is_discarded(), c.parsed);
}

// The quotes count toward the size: kMaxOutsideJsonBytes - 2 letters plus two quotes fill the cap
// exactly, and one more letter passes it.
INSTANTIATE_TEST_SUITE_P(
    Documents, OutsideJsonTest,
    ::testing::Values(OutsideCase{"Object", R"({"calls":[{"id":"1"}]})", true},
                      OutsideCase{"ArraysAtTheLimit", nested_arrays(kMaxJsonDepth), true},
                      OutsideCase{"ArraysOneTooDeep", nested_arrays(kMaxJsonDepth + 1), false},
                      OutsideCase{"ObjectsAtTheLimit", nested_objects(kMaxJsonDepth), true},
                      OutsideCase{"ObjectsOneTooDeep", nested_objects(kMaxJsonDepth + 1), false},
                      // A calls list nested this deep once killed the program.
                      OutsideCase{"HundredThousandLevels", nested_arrays(100000), false},
                      OutsideCase{"DeepButUnclosed", std::string(100000, '['), false},
                      OutsideCase{"Truncated", R"({"calls":[{"id":"1"},)", false},
                      OutsideCase{"InvalidUtf8", "\"\xff\xfe\"", false},
                      OutsideCase{"WrongTypesStillParse", R"({"calls":"none","id":[1,2]})", true},
                      OutsideCase{"Empty", "", false},
                      OutsideCase{"AtTheSizeCap", "\"" + std::string(kMaxOutsideJsonBytes - 2, 'x') + "\"", true},
                      OutsideCase{"OverTheSizeCap", "\"" + std::string(kMaxOutsideJsonBytes - 1, 'x') + "\"", false}),
    [](const auto& info) { return info.param.name; });

TEST(OutsideJsonSizeTest, ACallerMaySetItsOwnCap)
{
    // The text is 7 bytes long, so a cap equal to the length still admits it.
    EXPECT_TRUE(parse_outside_json("[1,2,3]", 7).is_array());
    EXPECT_TRUE(parse_outside_json("[1,2,3]", 6).is_discarded());
}

}  // namespace
}  // namespace quendal
