/*
 * Pins down where call popups land: the corner and monitor taken from the settings, the stacking
 * of several popups, and the place a user left one. The tests put monitors and settings into the
 * fixture, ask popup_slot_position for a slot and compare logical coordinates. A remembered place
 * goes through popup_position.json in the data folder, which save_popup_position writes and the
 * slot computation reads back. restack_popups is judged by the positions it leaves on the shell's
 * windows, so those must exist before it runs.
 */
#include <gtest/gtest.h>

#include "calls/popup_placement.h"
#include "tests/support/call_road_fixture.h"

namespace quendal {
namespace {

using platform::Monitor;
using test::read_file;
using test::write_file;

// Position and size are physical pixels; dividing the size by the scale gives the logical size.
// The name is the same for all of them, so nothing can depend on it.
Monitor monitor(int x, int y, unsigned w, unsigned h, double scale, bool primary)
{
    return Monitor{.name = "m", .position = {x, y}, .size = {w, h}, .scale_factor = scale, .primary = primary};
}

const Monitor kFullHd = monitor(0, 0, 1920, 1080, 1.0, true);
// 2880 / 1.5 = 1920 and 1620 / 1.5 = 1080, so its logical area equals kFullHd and the same popup
// coordinates are expected on both.
const Monitor kFullHdAt150 = monitor(0, 0, 2880, 1620, 1.5, true);
// A second monitor right of the primary one: its origin is where the primary's physical width ends.
const Monitor kRightAt150 = monitor(1920, 0, 2880, 1620, 1.5, false);

struct SlotCase {
    // Becomes part of the test's name, so it must be unique in the list and hold just letters,
    // digits and underscores.
    const char* name;
    std::vector<Monitor> monitors;
    nlohmann::json settings;
    double height;
    // Slots count from 0 at the chosen corner. Bottom corners stack upward and top corners
    // downward by the height plus 4: with height 248 the step is 252, so bottom-right gives y 776,
    // 524, 272 and top-left 8, 260.
    std::size_t index;
    // Logical, with the monitor's origin added unscaled: 1920 + 1562 on kRightAt150. On the right
    // side 1562 = 1920 - 350 - 8, with 350 the popup's width.
    double x;
    // In bottom corners the popup ends 56 above the lower edge: 1080 - 56 - 248 = 776, and 1080 -
    // 56 - 440 = 584 for the taller panel.
    double y;
};

// GoogleTest finds this by argument lookup when it prints a parameter, so it has to stay in the
// namespace of SlotCase.
void PrintTo(const SlotCase& c, std::ostream* os)
{
    *os << c.name;
}

using PlacementTest = test::CallRoadTest;

// CallRoadTest already is a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class PopupSlotTest : public test::CallRoadTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(PopupSlotTest, PlacesTheSlotInTheChosenCorner)
{
    const auto& c = GetParam();
    shell.monitor_list = c.monitors;
    settings(c.settings);
    const auto position = popup_slot_position(app(), c.height, c.index);
    EXPECT_DOUBLE_EQ(position.x, c.x);
    EXPECT_DOUBLE_EQ(position.y, c.y);
}

// A corner name in another case or of another type gives bottom-right, and a display_monitor of
// 1.0, -1 or null counts as 0. Index 3 with two monitors goes to the one marked primary, here
// second in the list. Without a monitor the base is 1200, 500, so slot 1 is at y 500 - 252 = 248.
// "remember" without a saved file starts at 1558, 772, which is 12 from the right edge and 60 from
// the bottom, not at the bottom-right corner's 1562, 776.
INSTANTIATE_TEST_SUITE_P(
    Corners, PopupSlotTest,
    ::testing::Values(
        SlotCase{"bottom_right_0", {kFullHd}, {{"popup_position", "bottom-right"}}, 248, 0, 1562, 776},
        SlotCase{"bottom_right_1", {kFullHd}, {{"popup_position", "bottom-right"}}, 248, 1, 1562, 524},
        SlotCase{"bottom_right_2", {kFullHd}, {{"popup_position", "bottom-right"}}, 248, 2, 1562, 272},
        SlotCase{"bottom_left_0", {kFullHd}, {{"popup_position", "bottom-left"}}, 248, 0, 8, 776},
        SlotCase{"bottom_left_1", {kFullHd}, {{"popup_position", "bottom-left"}}, 248, 1, 8, 524},
        SlotCase{"top_left_0", {kFullHd}, {{"popup_position", "top-left"}}, 248, 0, 8, 8},
        SlotCase{"top_left_1_stacks_down", {kFullHd}, {{"popup_position", "top-left"}}, 248, 1, 8, 260},
        SlotCase{"top_right_0", {kFullHd}, {{"popup_position", "top-right"}}, 248, 0, 1562, 8},
        SlotCase{"top_right_2_stacks_down", {kFullHd}, {{"popup_position", "top-right"}}, 248, 2, 1562, 512},
        SlotCase{"panel_height", {kFullHd}, {{"popup_position", "bottom-right"}}, 440, 0, 1562, 584},
        SlotCase{
            "scale_150_same_logical_place", {kFullHdAt150}, {{"popup_position", "bottom-right"}}, 248, 0, 1562, 776},
        SlotCase{"scale_150_slot_1", {kFullHdAt150}, {{"popup_position", "bottom-right"}}, 248, 1, 1562, 524},
        SlotCase{"second_monitor", {kFullHd, kRightAt150}, {{"display_monitor", 1}}, 248, 0, 1920 + 1562, 776},
        SlotCase{"second_monitor_top_left",
                 {kFullHd, kRightAt150},
                 {{"display_monitor", 1}, {"popup_position", "top-left"}},
                 248,
                 1,
                 1928,
                 260},
        SlotCase{
            "index_out_of_range_uses_primary", {kRightAt150, kFullHd}, {{"display_monitor", 3}}, 248, 0, 1562, 776},
        SlotCase{"fractional_index_counts_as_0", {kFullHd, kRightAt150}, {{"display_monitor", 1.0}}, 248, 0, 1562, 776},
        SlotCase{"negative_index_counts_as_0", {kFullHd, kRightAt150}, {{"display_monitor", -1}}, 248, 0, 1562, 776},
        SlotCase{"null_index_counts_as_0", {kFullHd, kRightAt150}, {{"display_monitor", nullptr}}, 248, 0, 1562, 776},
        SlotCase{"exact_match_only", {kFullHd}, {{"popup_position", "Top-Right"}}, 248, 0, 1562, 776},
        SlotCase{"not_a_string", {kFullHd}, {{"popup_position", 3}}, 248, 0, 1562, 776},
        SlotCase{"settings_not_an_object", {kFullHd}, nlohmann::json::array({1}), 248, 0, 1562, 776},
        SlotCase{"no_monitor_at_all", {}, {{"popup_position", "bottom-right"}}, 248, 1, 1200, 248},
        SlotCase{"remember_without_file_uses_default_corner",
                 {kFullHd},
                 {{"popup_position", "remember"}},
                 248,
                 0,
                 1558,
                 772},
        SlotCase{"remember_without_file_or_monitor", {}, {{"popup_position", "remember"}}, 248, 0, 1200, 500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlacementTest, RememberedPositionStacksUpward)
{
    settings({{"popup_position", "remember"}, {"display_monitor", 1}});
    // The saved point is slot 0 and higher slots go up from it: 600 - 2 * 252 = 96.
    write_file(data_file(data_dir.path(), "popup_position.json"), R"({"x":100,"y":600})");
    const auto slot = popup_slot_position(app(), 248, 2);
    EXPECT_DOUBLE_EQ(slot.x, 100);
    EXPECT_DOUBLE_EQ(slot.y, 96);
}

struct SavedCase {
    const char* text;
    std::optional<std::pair<double, double>> position;
};

class SavedPositionTest : public ::testing::TestWithParam<SavedCase> {};

TEST_P(SavedPositionTest, NeedsNumericXAndY)
{
    const auto parsed = parse_saved_position(GetParam().text);
    // Stops the test on a mismatch, so the expected pair below is read only when there is one.
    ASSERT_EQ(parsed.has_value(), GetParam().position.has_value()) << GetParam().text;
    if (parsed) {
        EXPECT_DOUBLE_EQ(parsed->x, GetParam().position->first);
        EXPECT_DOUBLE_EQ(parsed->y, GetParam().position->second);
    }
}

// Key order does not matter and negative numbers are accepted. Null, a number in quotes, a missing
// key, an array, empty text and broken JSON give no position instead of an exception.
INSTANTIATE_TEST_SUITE_P(Texts, SavedPositionTest,
                         ::testing::Values(SavedCase{R"({"x":1532.0,"y":788.0})", std::pair{1532.0, 788.0}},
                                           SavedCase{R"({"y":-3,"x":12.5})", std::pair{12.5, -3.0}},
                                           SavedCase{R"({"x":null,"y":1})", std::nullopt},
                                           SavedCase{R"({"x":"1","y":1})", std::nullopt},
                                           SavedCase{R"({"x":1})", std::nullopt}, SavedCase{"[1,2]", std::nullopt},
                                           SavedCase{"", std::nullopt}, SavedCase{"{", std::nullopt}));

TEST_F(PlacementTest, SavesThePositionCompactWithFractions)
{
    save_popup_position(app(), 812, 40.5);
    EXPECT_EQ(read_file(data_file(data_dir.path(), "popup_position.json")), R"({"x":812.0,"y":40.5})");
    // JSON has no NaN, so it is written as null. parse_saved_position refuses a null x, so such a
    // file counts as no saved position.
    save_popup_position(app(), std::numeric_limits<double>::quiet_NaN(), -2);
    EXPECT_EQ(read_file(data_file(data_dir.path(), "popup_position.json")), R"({"x":null,"y":-2.0})");
}

TEST_F(PlacementTest, ARememberedPositionComesBackWhereItWasSavedAtScale150)
{
    // The page saves where the window is in physical pixels; placing the next popup there must give
    // the same physical place again, over and over, on the primary and on a second monitor.
    shell.monitor_list = {kFullHdAt150, monitor(2880, 0, 2880, 1620, 1.5, false)};
    settings({{"popup_position", "remember"}});
    for (const auto& [x, y] : {std::pair{1532, 788}, std::pair{3001, 55}, std::pair{4000, 1333}}) {
        save_popup_position(app(), x, y);
        for (int round = 0; round < 5; ++round) {
            // For x 3001 the offset into the second monitor is 121 physical pixels, about 80.67
            // logical, so the slot is near 2960.67; scaling the offset back gives 121 and 3001
            // again. An error that grew with each save would show within the five rounds.
            const auto slot = popup_slot_position(app(), 248, 0);
            shell.windows.clear();
            ASSERT_TRUE(shell.create_window({.label = "popup-1", .position = slot}));
            // What the shell reports back for the window is where it lands, physically.
            const double origin = slot.x >= 2880 ? 2880 : 0;
            const double physical_x = std::round(origin + (slot.x - origin) * 1.5);
            const double physical_y = std::round(slot.y * 1.5);
            EXPECT_EQ(physical_x, x) << "round " << round;
            EXPECT_EQ(physical_y, y) << "round " << round;
            save_popup_position(app(), physical_x, physical_y);
        }
    }
}

TEST_F(PlacementTest, DefaultCornerOfThePrimaryMonitor)
{
    // A failed ASSERT leaves just this lambda, so the later calls still run.
    auto expect_answer = [&](double x, double y) {
        const auto answer = get_popup_position(app());
        ASSERT_TRUE(answer);
        EXPECT_DOUBLE_EQ(answer->x, x);
        EXPECT_DOUBLE_EQ(answer->y, y);
    };
    expect_answer(1558, 772);
    // The primary monitor is second here and 1920 by 1080 in logical size, so the answer stays
    // 1920 - 350 - 12 and 1080 - 248 - 60.
    shell.monitor_list = {kRightAt150, kFullHdAt150};
    expect_answer(1558, 772);
    shell.monitor_list.clear();
    expect_answer(1200, 500);
}

TEST_F(PlacementTest, RestackMovesOpenPopupsIntoConsecutiveSlots)
{
    settings({{"popup_position", "bottom-right"}});
    // The windows start at 5, 5, a place no slot uses, so an unmoved one can be told from a moved
    // one.
    for (const auto* label : {"popup-1", "popup-pool-0", "popup-3", "popup-pool-4", "search"})
        ASSERT_TRUE(shell.create_window({.label = label, .position = platform::LogicalPosition{5, 5}}));
    // No call's record names popup-pool-0, the one difference here from popup-pool-4, which gets a
    // slot.
    calls.update("1", [](CallRecord& call) { call.popup_label = "popup-1"; });
    calls.update("3", [](CallRecord& call) { call.popup_label = "popup-3"; });
    calls.update("4", [](CallRecord& call) { call.popup_label = "popup-pool-4"; });

    restack_popups(app());
    // Window-table order: popup-1, popup-3, popup-pool-0 (the standby, skipped), popup-pool-4.
    EXPECT_DOUBLE_EQ(shell.windows["popup-1"].position.y, 776);
    EXPECT_DOUBLE_EQ(shell.windows["popup-3"].position.y, 524);
    EXPECT_DOUBLE_EQ(shell.windows["popup-pool-4"].position.y, 272);
    EXPECT_DOUBLE_EQ(shell.windows["popup-pool-4"].position.x, 1562);
    EXPECT_DOUBLE_EQ(shell.windows["popup-pool-0"].position.y, 5);
    EXPECT_DOUBLE_EQ(shell.windows["search"].position.y, 5);

    settings({{"popup_position", "top-left"}});
    restack_popups(app());
    EXPECT_DOUBLE_EQ(shell.windows["popup-1"].position.y, 8);
    EXPECT_DOUBLE_EQ(shell.windows["popup-3"].position.y, 260);
    EXPECT_DOUBLE_EQ(shell.windows["popup-pool-4"].position.y, 512);

    // Emptied so that an entry found below can come just from the restacks that must move nothing.
    shell.operations.clear();
    settings({{"popup_position", "remember"}});
    restack_popups(app());
    EXPECT_TRUE(shell.operations.empty()) << "remembered popups stay where the user put them";
    shell.monitor_list.clear();
    settings({{"popup_position", "bottom-right"}});
    restack_popups(app());
    EXPECT_TRUE(shell.operations.empty()) << "without a monitor nothing moves";
}

}  // namespace
}  // namespace quendal
