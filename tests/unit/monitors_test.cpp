/*
 * Checks the JSON text that describes the monitors, first straight from monitor_list_text and then
 * through the get_monitors command. Sizes are divided by the monitor's scale, positions are passed
 * on as they are, and entries keep the order of the input. The table's texts are compared whole,
 * so a changed key order or number format fails here.
 */
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "app/monitors.h"
#include "core/app_state.h"
#include "tests/support/fake_vault.h"
#include "tests/support/recording_shell.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

using nlohmann::json;

platform::Monitor monitor(int x, int y, unsigned width, unsigned height, double scale, bool primary = false)
{
    platform::Monitor m;
    m.name = "HDMI-1";
    m.position = {x, y};
    m.size = {width, height};
    m.scale_factor = scale;
    m.primary = primary;
    return m;
}

// The monitors stand in the order the shell gives them, which decides both the index and the
// number in the display name: index 0 is "Display 1".
struct MonitorCase {
    const char* name;
    std::vector<platform::Monitor> monitors;
    const char* text;
};

class MonitorListTest : public ::testing::TestWithParam<MonitorCase> {};

// The exact text: key order, doubles with their fraction part, the name's shortest decimals.
TEST_P(MonitorListTest, WritesTheExactText)
{
    EXPECT_EQ(monitor_list_text(GetParam().monitors), GetParam().text);
}

// At scale 1.25, 1920x1080 becomes 1920 / 1.25 = 1536 by 1080 / 1.25 = 864. The JSON numbers keep
// ".0" while the name drops it. At scale 2.0 the second monitor's size is halved to 1280x720, but
// its position stays at -2560, -120.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorListTest,
    ::testing::Values(
        MonitorCase{"None", {}, "[]"},
        MonitorCase{
            "OneAtFullScale",
            {monitor(0, 0, 1920, 1080, 1.0, true)},
            R"j([{"height":1080.0,"index":0,"name":"Display 1 (1920x1080)","scale":1.0,"width":1920.0,"x":0,"y":0}])j"},
        MonitorCase{
            "ScaledWholeSizes",
            {monitor(0, 0, 1920, 1080, 1.25, true)},
            R"j([{"height":864.0,"index":0,"name":"Display 1 (1536x864)","scale":1.25,"width":1536.0,"x":0,"y":0}])j"},
        MonitorCase{
            "ScaledUnevenWidthKeepsAllDigits",
            {monitor(0, 0, 2560, 1440, 1.5, true)},
            R"j([{"height":960.0,"index":0,"name":"Display 1 (1706.6666666666667x960)","scale":1.5,"width":1706.6666666666667,"x":0,"y":0}])j"},
        // A second monitor left of the primary: negative physical x, second in the shell's order.
        MonitorCase{
            "SecondLeftOfThePrimary",
            {monitor(0, 0, 1920, 1080, 1.0, true), monitor(-2560, -120, 2560, 1440, 2.0)},
            R"j([{"height":1080.0,"index":0,"name":"Display 1 (1920x1080)","scale":1.0,"width":1920.0,"x":0,"y":0},)j"
            R"j({"height":720.0,"index":1,"name":"Display 2 (1280x720)","scale":2.0,"width":1280.0,"x":-2560,"y":-120}])j"},
        // The system's own monitor name never shows; a primary listed second keeps its place.
        MonitorCase{
            "ShellOrderNotPrimaryFirst",
            {monitor(1920, 0, 1280, 1024, 1.0), monitor(0, 0, 1920, 1080, 1.0, true)},
            R"j([{"height":1024.0,"index":0,"name":"Display 1 (1280x1024)","scale":1.0,"width":1280.0,"x":1920,"y":0},)j"
            R"j({"height":1080.0,"index":1,"name":"Display 2 (1920x1080)","scale":1.0,"width":1920.0,"x":0,"y":0}])j"}),
    [](const auto& info) { return std::string(info.param.name); });

// Dividing a double by zero gives infinity, for which JSON has no number, so the sizes become
// null. The rest of the entry must survive, since the reader still needs its index and position.
TEST(MonitorTextTest, AScaleOfZeroWritesNullSizesAndStaysValidJson)
{
    const std::string text = monitor_list_text({monitor(0, 0, 1920, 1080, 0.0)});
    const json parsed = json::parse(text);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_TRUE(parsed[0]["width"].is_null());
    EXPECT_TRUE(parsed[0]["height"].is_null());
    EXPECT_EQ(parsed[0]["index"], 0);
    EXPECT_EQ(parsed[0]["x"], 0);
}

TEST(MonitorTextTest, ShortestDecimalReadsBackAsTheSameDouble)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1536.0, "1536"}, {864.0, "864"}, {2560.0 / 1.5, "1706.6666666666667"}, {1440.0 / 1.5, "960"},
        {0.0, "0"},       {1.25, "1.25"}, {1920.0 / 1.75, "1097.142857142857"},
    };
    // Two checks per value: the text is as short as expected, and parsing it gives back exactly
    // the same bits of precision. 2560 / 1.5 needs 17 digits for that.
    for (const auto& c : cases) {
        EXPECT_EQ(shortest_decimal(c.value), c.text) << c.value;
        EXPECT_EQ(std::stod(shortest_decimal(c.value)), c.value) << c.value;
    }
}

// Through the dispatcher, as the settings page calls it: the answer is JSON text, not a parsed list.
TEST(MonitorCommandTest, AnswersTheShellsMonitorsAsTextAndAnEmptyListWithNone)
{
    test::TempDataDir data_dir;
    test::FakeVault vault;
    test::RecordingShell shell;
    test::ScriptedSystem system;
    AppState state{data_dir.path(), std::nullopt, 0, 0};
    AppHandle app{.state = &state, .shell = &shell, .system = &system, .vault = &vault};

    // The reply is a local of this lambda that the callback fills by reference, so the command
    // must answer before dispatch_command returns. An answer that came later would leave the
    // optional empty.
    const auto ask = [&]() {
        std::optional<platform::IpcResult> reply;
        platform::IpcRequest request;
        request.command = "get_monitors";
        request.args = json::object();
        request.window_label = "settings";
        dispatch_command(app, std::move(request), [&](platform::IpcResult result) { reply = std::move(result); });
        return reply;
    };

    shell.monitor_list.clear();
    auto empty = ask();
    // Two layers are checked in turn: the optional says whether an answer came, the result inside
    // it whether the command succeeded.
    ASSERT_TRUE(empty.has_value()) << "get_monitors answers inside the dispatcher";
    ASSERT_TRUE(*empty);
    // json("[]") is a JSON string of two characters, not an empty array, so a handler that
    // returned a parsed list would fail here.
    EXPECT_EQ(**empty, json("[]"));

    shell.monitor_list = {monitor(0, 0, 1920, 1080, 1.25, true)};
    auto one = ask();
    ASSERT_TRUE(one.has_value() && *one);
    ASSERT_TRUE((*one)->is_string());
    const json list = json::parse((*one)->get<std::string>());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "Display 1 (1536x864)");
    EXPECT_EQ(list[0]["index"], 0);
}

}  // namespace
}  // namespace quendal
