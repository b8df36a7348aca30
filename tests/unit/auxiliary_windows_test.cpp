/*
 * Opens the sign-in, warm-up and About windows against a recording shell and checks what was asked
 * of it. The shell keeps the window specs and a list of operations, so a second opening that does
 * nothing shows as a list that did not grow. The three differ in how they treat a failed creation:
 * sign-in returns the error, warm-up logs it, and About drops it.
 */
#include <gtest/gtest.h>

#include "app/auxiliary_windows.h"
#include "app/login_window.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

class AuxiliaryWindowsTest : public ::testing::Test {
protected:
    test::TempDataDir data_dir;
    test::RecordingShell shell;
    // Apart from the shell the handle holds null pointers, so these functions must get by without
    // state, vault, clock or context.
    AppHandle app{
        .state = nullptr, .shell = &shell, .system = nullptr, .vault = nullptr, .clock = nullptr, .context = nullptr};

    // Searches on from one character after each hit, so overlapping hits count too: "aa" is found
    // twice in "aaa".
    std::size_t log_count(const std::string& text) const
    {
        const std::string log = test::read_file(log_path());
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
};

TEST_F(AuxiliaryWindowsTest, TheSignInWindowIsCentredFixedAndOpenedOnce)
{
    ASSERT_TRUE(open_login_window(app));
    const auto& spec = shell.windows.at("login").spec;
    EXPECT_EQ(spec.page, "login.html");
    EXPECT_EQ(spec.title, "Quendal - Login");
    EXPECT_EQ(spec.inner_size.width, 420);
    EXPECT_EQ(spec.inner_size.height, 620);
    EXPECT_TRUE(spec.center);
    EXPECT_FALSE(spec.resizable);
    EXPECT_TRUE(spec.decorations && spec.visible && spec.taskbar && spec.focused);
    EXPECT_FALSE(spec.always_on_top);

    // A minimised sign-in window stays as it is: not shown, restored or focused.
    shell.windows.at("login").minimized = true;
    // The second call succeeds without creating anything, and the single recorded operation below
    // shows it.
    ASSERT_TRUE(open_login_window(app));
    EXPECT_TRUE(shell.windows.at("login").minimized);
    EXPECT_EQ(shell.operations, std::vector<std::string>{"create login"});
}

TEST_F(AuxiliaryWindowsTest, TheSignInWindowsCreationErrorIsReturned)
{
    // The recording shell refuses the labels in this set, with an error that names the window.
    shell.fail_create.insert("login");
    const auto opened = open_login_window(app);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "failed to create window login");
}

TEST_F(AuxiliaryWindowsTest, TheWarmUpWindowIsHiddenOffScreenAndMadeOnce)
{
    (void)spawn_warmup_window(app);
    (void)spawn_warmup_window(app);
    ASSERT_EQ(shell.operations, std::vector<std::string>{"create warmup"});
    const auto& spec = shell.windows.at("warmup").spec;
    EXPECT_EQ(spec.page, "warmup.html");
    EXPECT_EQ(spec.title, "Quendal warmup");
    EXPECT_EQ(spec.inner_size.width, 1);
    EXPECT_EQ(spec.inner_size.height, 1);
    ASSERT_TRUE(spec.position);
    // Far outside the screen, in addition to not being visible.
    EXPECT_EQ(spec.position->x, -32000);
    EXPECT_EQ(spec.position->y, -32000);
    EXPECT_FALSE(spec.visible || spec.decorations || spec.resizable || spec.taskbar || spec.focused);
    EXPECT_FALSE(spec.always_on_top);
    // The second call returns before the log line, so the start is logged once for two calls.
    EXPECT_EQ(log_count("WARMUP: webview2 runtime pre-warm started"), 1u);
}

TEST_F(AuxiliaryWindowsTest, AWarmUpFailureIsOnlyLogged)
{
    shell.fail_create.insert("warmup");
    // The result stays true on failure, so a caller cannot tell the two apart; the log can.
    EXPECT_TRUE(spawn_warmup_window(app));
    EXPECT_EQ(log_count("WARMUP: failed to spawn warmup webview: failed to create window warmup"), 1u);
    EXPECT_EQ(log_count("WARMUP: webview2 runtime pre-warm started"), 0u);
}

TEST_F(AuxiliaryWindowsTest, TheAboutEntryLeavesExactlyOneAboutWindow)
{
    open_about_window(app);
    open_about_window(app);
    // A further opening leaves the existing window alone, with no second create.
    EXPECT_EQ(shell.operations, std::vector<std::string>{"create about"});
    const auto& spec = shell.windows.at("about").spec;
    EXPECT_EQ(spec.page, "about.html");
    EXPECT_EQ(spec.title, "About Quendal v" + std::string(kVersion));
    EXPECT_EQ(spec.inner_size.width, 300);
    EXPECT_EQ(spec.inner_size.height, 200);
    EXPECT_TRUE(spec.center);
    EXPECT_FALSE(spec.resizable);

    // Its creation failure is dropped without a word.
    shell.user_closes("about");
    shell.fail_create.insert("about");
    open_about_window(app);
    EXPECT_FALSE(shell.has_window("about"));
}

}  // namespace
}  // namespace quendal
