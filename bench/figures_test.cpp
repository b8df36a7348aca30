/*
 * Checks the benchmark's figure and text helpers against values worked out by hand. Block
 * splitting and the ratio verdict run as parameterised tables of cases; the other tests call a
 * helper directly with small series. Rounds without a sample, sides of unequal length and a zero
 * median stand beside the plain cases, since the ratio has to leave them out or give nothing.
 */
#include "bench/figures.h"

#include <ostream>

#include <gtest/gtest.h>

namespace quendal::bench {
namespace {

using Blocks = std::vector<std::pair<std::size_t, std::size_t>>;

struct SplitCase {
    std::size_t count;
    int blocks;
    Blocks expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.count << " rounds in " << c.blocks << " blocks";
}

class SplitBlocksTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitBlocksTest, CoversEveryRoundOnceInOrder)
{
    EXPECT_EQ(split_blocks(GetParam().count, GetParam().blocks), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitBlocksTest,
                         testing::Values(SplitCase{40, 5, {{0, 8}, {8, 16}, {16, 24}, {24, 32}, {32, 40}}},
                                         // the remainder goes to the first blocks
                                         SplitCase{7, 3, {{0, 3}, {3, 5}, {5, 7}}},
                                         // fewer rounds than blocks: one round per block
                                         SplitCase{2, 5, {{0, 1}, {1, 2}}}, SplitCase{1, 1, {{0, 1}}},
                                         SplitCase{0, 5, {}}, SplitCase{5, 0, {}}, SplitCase{5, -1, {}}));

TEST(SamplesTest, KeepsTheRoundsThatGaveOneInOrder)
{
    EXPECT_EQ(samples({3.0, std::nullopt, 1.0, std::nullopt}), (std::vector<double>{3.0, 1.0}));
    EXPECT_TRUE(samples({std::nullopt}).empty());
}

TEST(MedianRatioTest, GivesTheWholeRunsRatioAndTheLowestAndHighestOfItsBlocks)
{
    // Two blocks of three rounds: ours 10/20/30 against 10 (ratio 2), then 60/60/60 against 20 (3).
    const Rounds ours{10, 20, 30, 60, 60, 60};
    const Rounds bare{10, 10, 10, 20, 20, 20};
    const auto ratio = median_ratio(ours, bare, 2);
    ASSERT_TRUE(ratio);
    // Nearest-rank medians over the whole run: ours 30, bare 10.
    EXPECT_DOUBLE_EQ(ratio->whole, 3.0);
    EXPECT_DOUBLE_EQ(ratio->low, 2.0);
    EXPECT_DOUBLE_EQ(ratio->high, 3.0);
    EXPECT_EQ(ratio->blocks, 2);
}

TEST(MedianRatioTest, LeavesOutABlockWhereASideGaveNoSample)
{
    // Three blocks of two rounds: 10 / 10 gives 1, the middle block has no sample of ours, and 40
    // / 10 gives 4.
    const Rounds ours{10, 10, std::nullopt, std::nullopt, 40, 40};
    const Rounds bare{10, 10, 10, 10, 10, 10};
    const auto ratio = median_ratio(ours, bare, 3);
    ASSERT_TRUE(ratio);
    EXPECT_EQ(ratio->blocks, 2);
    EXPECT_DOUBLE_EQ(ratio->low, 1.0);
    EXPECT_DOUBLE_EQ(ratio->high, 4.0);
}

TEST(MedianRatioTest, TakesTheRoundsOfTheLongerSideWhenOneStoppedEarly)
{
    // Our series stopped after two rounds: its blocks beyond them give no ratio.
    const auto ratio = median_ratio({20, 20}, {10, 10, 10, 10}, 2);
    ASSERT_TRUE(ratio);
    // The rounds that our side lacks do not count as zeros: its median stays 20, against 10.
    EXPECT_DOUBLE_EQ(ratio->whole, 2.0);
    EXPECT_EQ(ratio->blocks, 1);
}

TEST(MedianRatioTest, GivesNothingWithoutSamplesOnBothSidesOrWithAZeroBareMedian)
{
    EXPECT_FALSE(median_ratio({}, {}, 5));
    EXPECT_FALSE(median_ratio({10, 20}, {std::nullopt, std::nullopt}, 5));
    EXPECT_FALSE(median_ratio({std::nullopt}, {10}, 5));
    EXPECT_FALSE(median_ratio({10}, {0}, 5));
}

TEST(RatioTextTest, ShowsTheRatioWithItsSpread)
{
    // The figures are rounded to two decimals, so 1.3249 shows as 1.32 and 1.456 as 1.46.
    EXPECT_EQ(ratio_text(RatioSpread{.whole = 1.3249, .low = 1.2, .high = 1.456, .blocks = 5}),
              "1.32 x (blocks 1.20-1.46, n=5)");
    EXPECT_EQ(ratio_text(std::nullopt), "?");
}

// The ratio is given directly instead of through a bare series, so that a case can set it apart
// from the spread of our samples.
struct MeetsCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    Rounds ours;
    double whole_ratio;
    const char* expected;
};

void PrintTo(const MeetsCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeetsRatioTest : public testing::TestWithParam<MeetsCase> {};

TEST_P(MeetsRatioTest, ChecksTheRatioAndOurOwnSpread)
{
    // meets_ratio reads only the whole run's ratio, so low and high have no effect here.
    const RatioSpread ratio{.whole = GetParam().whole_ratio, .low = 0, .high = 0, .blocks = 1};
    EXPECT_EQ(meets_ratio(GetParam().ours, ratio, 1.25, 1.5), GetParam().expected);
}

// "Within" sits on both limits, which are inclusive: the ratio equals 1.25, and p95 is rank
// ceil(4.75) = 5 of five samples, so 15 equals 1.5 times the p50 of 10.
INSTANTIATE_TEST_SUITE_P(Cases, MeetsRatioTest,
                         testing::Values(MeetsCase{"Within", {10, 10, 10, 10, 15}, 1.25, "yes"},
                                         MeetsCase{"RatioOver", {10, 10, 10, 10, 10}, 1.26, "NO"},
                                         // p95 16 over p50 10 is past 1.5
                                         MeetsCase{"TailOver", {10, 10, 10, 10, 16}, 1.0, "NO"},
                                         MeetsCase{"NoSamples", {std::nullopt}, 1.0, "?"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeetsRatioUnknownTest, IsUnknownWithoutARatio)
{
    EXPECT_EQ(meets_ratio({10, 10}, std::nullopt, 1.25, 1.5), "?");
}

TEST(CostPerStepTest, DividesTheGrowthByTheStepsBetweenTheEnds)
{
    // (240 - 100) / (8 - 1) = 20; the figures at 2 and 4 do not enter.
    EXPECT_DOUBLE_EQ(*cost_per_step({1, 2, 4, 8}, {100, 130, 170, 240}), 20.0);
    // shrinking gives a negative cost
    EXPECT_DOUBLE_EQ(*cost_per_step({1, 8}, {240, 100}), -20.0);
    // A single point, a count without its figure, and equal counts at both ends each give nothing.
    EXPECT_FALSE(cost_per_step({1}, {100}));
    EXPECT_FALSE(cost_per_step({1, 8}, {100}));
    EXPECT_FALSE(cost_per_step({4, 4}, {100, 120}));
}

TEST(FormatTableTest, PadsEachColumnToItsWidestCellUnderAHeaderAndARule)
{
    const std::string table = format_table({{"a", "1", "2", "0.50 x", "t", "yes"}});
    // The header sets each width here, and the rule is two dashes longer than the cell: 9 for the
    // 7 letters of "measure".
    EXPECT_EQ(table,
              "| measure | ours | bare reference | ours / bare | target | met |\n"
              "|---------|------|----------------|-------------|--------|-----|\n"
              "| a       | 1    | 2              | 0.50 x      | t      | yes |\n");
}

TEST(FormatTableTest, WidensAColumnForALongCell)
{
    const std::string table = format_table({{"a much longer measure", "", "", "", "", ""}});
    // The cell has 21 characters, so the header is padded with 14 spaces and the rule takes 23
    // dashes.
    EXPECT_NE(table.find("| measure               |"), std::string::npos);
    EXPECT_NE(table.find("|-----------------------|"), std::string::npos);
}

TEST(DistributionTest, GivesNearestRankPercentiles)
{
    // Unsorted on purpose of the check: p50 is rank ceil(2.5) = 3 of the sorted samples, and p95
    // is rank 5, the same as the maximum.
    EXPECT_EQ(distribution({5, 1, 4, 2, 3}), "p50 3 / p95 5 / max 5 ms (n=5)");
    EXPECT_EQ(distribution({}), "no samples");
}

}  // namespace
}  // namespace quendal::bench
