#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QtGlobal>

#include "platform/qt/qt_shell.h"
#include "tests/support/scoped_env.h"

namespace quendal {
namespace {

struct SwitchCase {
    const char* name;
    std::optional<std::string> given;  // the variable before; nothing: not set
    std::string expected;
};

class WebviewSwitchesTest : public ::testing::TestWithParam<SwitchCase> {};

// The program's switches are added to what the variable holds; one given already keeps its value.
TEST_P(WebviewSwitchesTest, AddsEachSwitchOnceAndKeepsTheGivenValues)
{
    test::ScopedEnv env;
    const auto& c = GetParam();
    if (c.given)
        env.set("QTWEBENGINE_CHROMIUM_FLAGS", *c.given);
    else
        env.unset("QTWEBENGINE_CHROMIUM_FLAGS");
    platform::prepare_webview_switches();
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString(), c.expected);
    // A second run (a restart inside one process) adds nothing.
    platform::prepare_webview_switches();
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebviewSwitchesTest,
    ::testing::Values(
        SwitchCase{"unset", std::nullopt, "--process-per-site --audio-service-quit-timeout-ms=30000"},
        SwitchCase{"empty", "", "--process-per-site --audio-service-quit-timeout-ms=30000"},
        SwitchCase{"others", "--disable-gpu", "--disable-gpu --process-per-site --audio-service-quit-timeout-ms=30000"},
        SwitchCase{"same_site_given", "--process-per-site --disable-gpu",
                   "--process-per-site --disable-gpu --audio-service-quit-timeout-ms=30000"},
        SwitchCase{"quit_time_given", "--audio-service-quit-timeout-ms=-1",
                   "--audio-service-quit-timeout-ms=-1 --process-per-site"},
        // A longer switch that starts with the same letters is another switch.
        SwitchCase{"longer_name", "--process-per-site-instance",
                   "--process-per-site-instance --process-per-site --audio-service-quit-timeout-ms=30000"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal
