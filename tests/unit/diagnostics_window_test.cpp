/*
 * Checks how the diagnostics window is opened, reused and closed, using a shell that records its
 * windows by label and its operations in order. Each test creates its own fixture, so no window
 * carries over from one to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "maintenance/diagnostics_window.h"
#include "tests/support/app_fixture.h"

namespace quendal {
namespace {

TEST(DiagnosticsWindowTest, IsBuiltCentredAndResizableDownToItsMinimum)
{
    test::AppFixture f;
    ASSERT_TRUE(QCoro::waitFor(open_diagnostics_window(f.app)).has_value());
    ASSERT_TRUE(f.shell.windows.contains("diagnostics"));
    const auto& spec = f.shell.windows.at("diagnostics").spec;
    EXPECT_EQ(spec.page, "diagnostics.html");
    EXPECT_EQ(spec.title, "Halverin Quendal - Health Check");
    EXPECT_EQ(spec.inner_size.width, 620);
    EXPECT_EQ(spec.inner_size.height, 720);
    // Asserted first, because the two lines below dereference the optional.
    ASSERT_TRUE(spec.min_inner_size.has_value());
    EXPECT_EQ(spec.min_inner_size->width, 520);
    EXPECT_EQ(spec.min_inner_size->height, 600);
    EXPECT_TRUE(spec.center);
    EXPECT_TRUE(spec.resizable);
    EXPECT_TRUE(spec.decorations);
    EXPECT_TRUE(spec.focused);
    EXPECT_TRUE(spec.visible);
}

TEST(DiagnosticsWindowTest, AnOpenWindowIsBroughtForwardNotRestoredOrRebuilt)
{
    test::AppFixture f;
    ASSERT_TRUE(QCoro::waitFor(build_diagnostics_window(f.app)).has_value());
    // Set by hand on the recorded window; the operations of the first build are then cleared, so
    // the exact list below holds just what the second call did. A create or restore step would
    // show up in it.
    f.shell.windows.at("diagnostics").minimized = true;
    f.shell.operations.clear();
    ASSERT_TRUE(QCoro::waitFor(build_diagnostics_window(f.app)).has_value());
    EXPECT_EQ(f.shell.operations, (std::vector<std::string>{"show diagnostics", "focus diagnostics"}));
    EXPECT_TRUE(f.shell.windows.at("diagnostics").minimized);
}

TEST(DiagnosticsWindowTest, ABuildFailureIsTheShellsText)
{
    test::AppFixture f;
    f.shell.fail_create.insert("diagnostics");
    const auto opened = QCoro::waitFor(open_diagnostics_window(f.app));
    ASSERT_FALSE(opened.has_value());
    // Only the presence of a text is checked, not its wording.
    EXPECT_FALSE(opened.error().empty());
}

TEST(DiagnosticsWindowTest, CloseClosesAnOpenWindowAndIgnoresAMissingOne)
{
    test::AppFixture f;
    // Closing with nothing open succeeds and must not reach the shell at all, hence the empty
    // operation list.
    EXPECT_TRUE(QCoro::waitFor(close_diagnostics_window(f.app)).has_value());
    EXPECT_TRUE(f.shell.operations.empty());
    ASSERT_TRUE(QCoro::waitFor(open_diagnostics_window(f.app)).has_value());
    EXPECT_TRUE(QCoro::waitFor(close_diagnostics_window(f.app)).has_value());
    EXPECT_FALSE(f.shell.windows.contains("diagnostics"));
}

}  // namespace
}  // namespace quendal
