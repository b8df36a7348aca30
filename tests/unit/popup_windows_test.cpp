/*
 * Checks which calls get a popup and how its window is obtained, filled, shown and closed. A
 * hidden standby window is kept ready: create_call_popup takes it, sends it to the call's page and
 * has a new one made, or builds a window named after the call when no standby is held. The tests
 * steer the fixture's shell, clock and call records by hand, then read back the windows, the order
 * of shell operations and the log. Waits in the popup code pass as a test advances the clock.
 */
#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include "calls/popup_windows.h"
#include "core/http_client.h"
#include "tests/support/call_road_fixture.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;

// The record a page gets back from its address's `data` parameter.
std::string data_of(const std::string& address)
{
    const QUrl url(QString::fromStdString(address));
    // By default queryItemValue may leave some percent escapes in place; FullyDecoded gives the
    // text that can be compared with the JSON that was sent.
    return QUrlQuery(url).queryItemValue("data", QUrl::FullyDecoded).toStdString();
}

struct ShowCase {
    const char* name;
    nlohmann::json settings;
    const char* direction;
    const char* number;
    bool shown;
};

void PrintTo(const ShowCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShouldShowCallTest : public test::CallRoadTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShouldShowCallTest, FiltersBySettings)
{
    const auto& c = GetParam();
    settings(c.settings);
    // Call 5 has not been dismissed here, so settings, direction and number decide alone.
    EXPECT_EQ(should_show_call(app(), "5", c.direction, c.number), c.shown);
}

// An outgoing call is hidden by a boolean false, so the text "false" or a missing key shows it,
// and show_internal cannot bring a hidden one back. Otherwise a number under seven bytes counts as
// internal and needs show_internal to be true. The length is in bytes, not digits: "+1 (23)" has
// three digits but seven bytes and is shown, while "123456" has six bytes and is hidden.
INSTANTIATE_TEST_SUITE_P(
    Settings, ShouldShowCallTest,
    ::testing::Values(
        ShowCase{"outgoing_hidden_when_off",
                 {{"show_outgoing", false}, {"show_internal", true}},
                 "outgoing",
                 "5551234567",
                 false},
        ShowCase{"outgoing_hidden_whatever_the_number",
                 {{"show_outgoing", false}, {"show_internal", true}},
                 "outgoing",
                 "12",
                 false},
        ShowCase{"outgoing_shown_without_the_key", nlohmann::json::object(), "outgoing", "5551234567", true},
        ShowCase{"outgoing_shown_with_a_text_key", {{"show_outgoing", "false"}}, "outgoing", "5551234567", true},
        ShowCase{"incoming_ignores_show_outgoing", {{"show_outgoing", false}}, "incoming", "5551234567", true},
        ShowCase{"seven_bytes_always_shown", {{"show_internal", false}}, "incoming", "1234567", true},
        ShowCase{"six_bytes_hidden_without_the_key", nlohmann::json::object(), "incoming", "123456", false},
        ShowCase{"six_bytes_hidden_when_off", {{"show_internal", false}}, "incoming", "123456", false},
        ShowCase{"six_bytes_shown_when_on", {{"show_internal", true}}, "incoming", "123456", true},
        ShowCase{"bytes_not_digits_count", {{"show_internal", false}}, "incoming", "+1 (23)", true},
        ShowCase{"missing_number_is_internal", {{"show_internal", false}}, "incoming", "?", false},
        ShowCase{"settings_not_an_object", nlohmann::json::array({true}), "incoming", "123", false}),
    [](const auto& info) { return std::string(info.param.name); });

using PopupWindowsTest = test::CallRoadTest;

TEST_F(PopupWindowsTest, ADismissedCallIsHiddenWhateverTheSettings)
{
    settings({{"show_internal", true}});
    dismiss_all({"5"});
    EXPECT_FALSE(should_show_call(app(), "5", "incoming", "5551234567"));
    // Ids are compared whole: 50 starts with the dismissed 5 but is another call.
    EXPECT_TRUE(should_show_call(app(), "50", "incoming", "5551234567"));
}

TEST_F(PopupWindowsTest, TheStandbyIsAHiddenNoActivatePopupWindow)
{
    EXPECT_EQ(spawn_standby_popup(app()), "popup-pool-0");
    EXPECT_EQ(calls.standby_popup(), "popup-pool-0");
    const auto& spec = shell.windows.at("popup-pool-0").spec;
    EXPECT_EQ(spec.page, "popup.html");
    EXPECT_EQ(spec.title, "Halverin Quendal");
    EXPECT_EQ(spec.inner_size.width, 350);
    EXPECT_EQ(spec.inner_size.height, 248);
    // The standby waits unseen for a call, so at this point it may neither show nor take the
    // focus.
    EXPECT_FALSE(spec.visible);
    EXPECT_FALSE(spec.focused);
    EXPECT_TRUE(spec.no_activate);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_FALSE(spec.decorations);
    EXPECT_FALSE(spec.resizable);
    EXPECT_FALSE(spec.taskbar);
    EXPECT_TRUE(spec.autoplay);
    EXPECT_TRUE(logged("POOL: spawned standby popup-pool-0"));

    // The shell refuses to create windows with these labels, which plays a failed spawn.
    shell.fail_create = {"popup-pool-1"};
    EXPECT_EQ(spawn_standby_popup(app()), std::nullopt);
    EXPECT_EQ(calls.standby_popup(), "popup-pool-0") << "a failed standby leaves the held one";
    EXPECT_TRUE(logged("POOL: failed to spawn standby popup-pool-1: failed to create window popup-pool-1"));
    // The failed attempt used up number 1, so the next label carries 2.
    EXPECT_EQ(spawn_standby_popup(app()), "popup-pool-2") << "labels are never reused";
}

TEST_F(PopupWindowsTest, ACallTakesTheStandbyAndANewOneIsMade)
{
    ASSERT_TRUE(spawn_standby_popup(app()));
    // The two backslashes of this raw string are one escaped backslash in JSON. Together with the
    // quotes, the apostrophe and the spaces they would come back changed if the address were
    // escaped too little or twice.
    const std::string data = R"({"id":12,"remote_name":"O'Brien \\ Co"})";

    ASSERT_TRUE(create_call_popup(app(), data, "12"));

    EXPECT_EQ(popup_label_for(calls, "12"), "popup-pool-0") << "a taken standby keeps its label";
    EXPECT_EQ(calls.popup_created_at().at("12"), clock.unix_seconds());
    const auto& window = shell.windows.at("popup-pool-0");
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.focused);
    EXPECT_TRUE(window.always_on_top);
    EXPECT_TRUE(window.skip_taskbar);
    // Slot 0 in the bottom-right corner of a 1920 by 1080 monitor: 1920 - 350 - 8 = 1562 and 1080
    // - 248 - 56 = 776.
    EXPECT_DOUBLE_EQ(window.position.x, 1562);
    EXPECT_DOUBLE_EQ(window.position.y, 776);
    EXPECT_EQ(data_of(window.page), data) << "quotes and backslashes arrive unchanged: " << window.page;
    EXPECT_TRUE(QUrl(QString::fromStdString(window.page)).path() == "/popup.html") << window.page;
    // No script means the page was reached by navigation; going there by script is the fallback,
    // tested further down.
    EXPECT_TRUE(window.scripts.empty());
    // Sized and placed before the page loads, shown after it, placed once more.
    const std::vector<std::string> expected{
        "size popup-pool-0",     "move popup-pool-0", "always-on-top popup-pool-0", "skip-taskbar popup-pool-0",
        "navigate popup-pool-0", "show popup-pool-0", "move popup-pool-0"};
    // The search wants these steps in a row with nothing between them, but allows other operations
    // before and after, such as those for standby windows.
    EXPECT_TRUE(std::search(shell.operations.begin(), shell.operations.end(), expected.begin(), expected.end()) !=
                shell.operations.end());
    EXPECT_TRUE(logged("POPUP POOL NAV: call_id=12 label=popup-pool-0 \xE2\x86\x92 navigate() ok"));
    EXPECT_TRUE(logged("POPUP POOL REUSE: call_id=12 label=popup-pool-0 position=(1562,776) setup_ms="));
    const auto placed = state.last_popup_position.get();
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->x, 1562);
    EXPECT_EQ(placed->height, 248u);

    // No page is held back as loading or undrawn in this test, so the refill is done without the
    // clock moving.
    EXPECT_EQ(calls.standby_popup(), "popup-pool-1") << "refilled";
    EXPECT_FALSE(shell.windows.at("popup-pool-1").visible);
}

// The next standby's page would share the one renderer with the call's page: it is built once the
// call's page is loaded and drawn, or after a second at most.
TEST_F(PopupWindowsTest, TheRefillWaitsForTheCallsPageOnScreen)
{
    ASSERT_TRUE(spawn_standby_popup(app()));
    // The page counts as loading, and then as undrawn, until the test clears these lists. Both are
    // set before the call so that the wait starts with them in force.
    shell.loading = {"popup-pool-0"};
    shell.undrawn = {"popup-pool-0"};
    ASSERT_TRUE(create_call_popup(app(), "{}", "12"));
    clock.advance(100ms);
    EXPECT_FALSE(calls.standby_popup());
    EXPECT_FALSE(shell.has_window("popup-pool-1"));
    shell.loading.clear();
    // 140 ms have passed in all, well under the one second limit, so it is the undrawn page that
    // still holds back the refill.
    clock.advance(40ms);
    EXPECT_FALSE(shell.has_window("popup-pool-1")) << "loaded, not yet drawn";
    shell.undrawn.clear();
    clock.advance(20ms);
    EXPECT_EQ(calls.standby_popup(), "popup-pool-1");

    // This page is never released, so the limit ends the wait: no standby at 980 ms, a new one at
    // 1000 ms.
    shell.loading = {"popup-pool-1"};
    ASSERT_TRUE(create_call_popup(app(), "{}", "13"));
    clock.advance(980ms);
    EXPECT_FALSE(calls.standby_popup());
    clock.advance(20ms);
    EXPECT_EQ(calls.standby_popup(), "popup-pool-2") << "a page that never ends loading holds it up no longer";
}

TEST_F(PopupWindowsTest, TheFocusCheckReportsWhereTheFocusIs)
{
    ASSERT_TRUE(spawn_standby_popup(app()));
    shell.foreground = 0xabc;  // the application the user works in
    ASSERT_TRUE(create_call_popup(app(), "{}", "12"));
    // The check comes 20 ms after the popup is shown, so nothing is logged at 19.
    clock.advance(19ms);
    EXPECT_FALSE(logged("FOCUS CHECK"));
    clock.advance(1ms);
    // preserved compares the foreground window before and after, and popup_stole_focus compares
    // the later one with the popup. The line end in the text keeps a longer handle such as 0x1000
    // from matching.
    EXPECT_TRUE(
        logged("FOCUS CHECK: call_id=12 preserved=true popup_stole_focus=false pre=0xabc post=0xabc "
               "popup=0x100\n"));

    ASSERT_TRUE(create_call_popup(app(), "{}", "13"));
    // Changed after the popup was created, so pre is still 0xabc. 0x101 is the handle of
    // popup-pool-1, the refilled standby that call 13 took.
    shell.foreground = 0x101;  // the popup took it
    clock.advance(20ms);
    EXPECT_TRUE(
        logged("FOCUS CHECK: call_id=13 preserved=false popup_stole_focus=true pre=0xabc post=0x101 "
               "popup=0x101\n"));
}

TEST_F(PopupWindowsTest, WhileNoStandbyIsHeldACallGetsAWindowOfItsOwn)
{
    ASSERT_TRUE(spawn_standby_popup(app()));
    shell.fail_create = {"popup-pool-1"};  // the refill has not brought a new standby
    ASSERT_TRUE(create_call_popup(app(), R"({"id":1})", "1"));
    // A window built for a call is named "popup-" plus the id, so the id -2 gives two hyphens.
    ASSERT_TRUE(create_call_popup(app(), R"({"id":-2})", "-2"));

    EXPECT_EQ(popup_label_for(calls, "1"), "popup-pool-0");
    EXPECT_EQ(popup_label_for(calls, "-2"), "popup--2");
    const auto& second = shell.windows.at("popup--2");
    EXPECT_TRUE(second.visible);
    EXPECT_FALSE(second.focused);
    EXPECT_TRUE(second.spec.no_activate);
    EXPECT_TRUE(second.spec.autoplay);
    EXPECT_DOUBLE_EQ(second.position.y, 524) << "the second popup takes slot 1";
    // This window holds a relative address, so a base is put in front to make a full one for
    // data_of.
    EXPECT_EQ(data_of("quendal://localhost/" + second.page), R"({"id":-2})");
    EXPECT_TRUE(logged("POPUP FALLBACK SPAWN: call_id=-2 label=popup--2 position=(1562,524) setup_ms="));
    EXPECT_FALSE(calls.standby_popup()) << "a window built for a call starts no refill";
}

// A flood of calls stops at the popup limit: each call past it is logged and gets no window, and a
// call fits again once a popup has gone.
TEST_F(PopupWindowsTest, CallsBeyondThePopupLimitAreLoggedAndNotShown)
{
    // No standby was spawned, so these calls get windows of their own. The ids run from 100 to 99
    // + kMaxStandingPopups, so 999 is a new call as long as the limit is below 900.
    for (std::size_t i = 0; i < kMaxStandingPopups; ++i)
        ASSERT_TRUE(create_call_popup(app(), R"({"id":1})", std::to_string(100 + i)));
    // Counted with the limit reached, to show that the refused call adds no window under any
    // label.
    const auto windows = shell.windows.size();

    const auto refused = create_call_popup(app(), R"({"id":1})", "999");
    ASSERT_FALSE(refused);
    EXPECT_EQ(shell.windows.size(), windows);
    EXPECT_FALSE(shell.windows.contains("popup-999"));
    EXPECT_TRUE(
        logged("POPUP LIMIT: call_id=999 not shown, " + std::to_string(kMaxStandingPopups) + " popups already open"));

    // Hiding call 100 frees one place, and the earlier refusal leaves nothing behind that keeps
    // call 999 out.
    ASSERT_TRUE(QCoro::waitFor(hide_popup(app(), "100")));
    ASSERT_TRUE(create_call_popup(app(), R"({"id":1})", "999"));
    EXPECT_EQ(popup_label_for(calls, "999"), "popup-999");
}

TEST_F(PopupWindowsTest, AnOpenPopupIsLeftAlone)
{
    ASSERT_TRUE(create_call_popup(app(), R"({"id":3})", "3"));
    // A copy taken before the clock moves: if the second request recorded the popup anew, its time
    // would be 5 seconds later.
    const auto created = calls.popup_created_at();
    shell.operations.clear();
    clock.advance(5s);
    ASSERT_TRUE(create_call_popup(app(), R"({"id":3})", "3"));
    EXPECT_TRUE(shell.operations.empty());
    EXPECT_EQ(calls.popup_created_at(), created);
}

TEST_F(PopupWindowsTest, AStandbyThatIsGoneIsReplacedAndTheCallGetsItsOwnWindow)
{
    ASSERT_TRUE(spawn_standby_popup(app()));
    // The window goes away while the call records still name it as the standby, so the loss is
    // noticed when the call tries to take it.
    shell.user_closes("popup-pool-0");
    ASSERT_TRUE(create_call_popup(app(), R"({"id":4})", "4"));
    EXPECT_TRUE(logged("POOL: standby popup-pool-0 missing at take-time, respawning"));
    EXPECT_TRUE(shell.has_window("popup-4"));
    EXPECT_EQ(calls.standby_popup(), "popup-pool-1");
}

TEST_F(PopupWindowsTest, AFailedWindowIsReported)
{
    shell.fail_create = {"popup-9"};
    // show_popup is a coroutine; waitFor runs the event loop until it has a result, here the error
    // text of the failed window.
    const auto shown = QCoro::waitFor(show_popup(app(), R"({"id":9})", "9"));
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "failed to create window popup-9");
    EXPECT_EQ(popup_label_for(calls, "9"), "popup-9") << "the label stays recorded";
    EXPECT_TRUE(QCoro::waitFor(show_popup(app(), R"({"id":8})", "8")));
}

TEST_F(PopupWindowsTest, WithoutAnAddressTheStandbyIsSentThereByScript)
{
    ASSERT_TRUE(spawn_standby_popup(app()));
    // An address that cannot be read: the page gets there by script, and is still shown.
    shell.windows.at("popup-pool-0").page = "http://[::1";
    ASSERT_TRUE(create_call_popup(app(), R"({"n":"a'b\\c"})", "6"));
    const auto& window = shell.windows.at("popup-pool-0");
    ASSERT_EQ(window.scripts.size(), 1u);
    // The expected text is built with the same percent_encode, so this pins down how the script is
    // put together, not the encoding itself.
    EXPECT_EQ(window.scripts[0],
              "window.location.href = 'popup.html?data=" + percent_encode(R"({"n":"a'b\\c"})") + "';");
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(logged("POPUP POOL NAV: call_id=6 label=popup-pool-0 url() failed, falling back to eval"));
}

TEST_F(PopupWindowsTest, HidingForgetsTheLabelAndClosesTheWindow)
{
    ASSERT_TRUE(create_call_popup(app(), R"({"id":7})", "7"));
    EXPECT_TRUE(QCoro::waitFor(hide_popup(app(), "7")));
    EXPECT_FALSE(shell.has_window("popup-7"));
    EXPECT_TRUE(calls.popup_labels().empty());

    // This label names a window that does not exist in the shell; hiding must still clear the
    // record and report success.
    calls.update("8", [](CallRecord& call) { call.popup_label = "popup-pool-3"; });
    EXPECT_TRUE(QCoro::waitFor(hide_popup(app(), "8"))) << "a missing window is no error";
    EXPECT_TRUE(calls.popup_labels().empty());
}

}  // namespace
}  // namespace quendal
