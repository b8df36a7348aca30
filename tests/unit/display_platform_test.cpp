/*
 * Checks which Qt platform the program asks for and whether its windows have a display to go to,
 * without a display server. The session's variables come in as a plain struct and the servers'
 * answers as two callables, so each table row describes a whole desktop. The first table compares
 * the choice, its flags and its log lines, and counts how often each server was asked. The second
 * takes the same kind of probes and checks only whether a display is reachable. Between them a
 * short test fixes which platform names count as Wayland.
 */
#include <gtest/gtest.h>

#include "platform/display_platform.h"

namespace quendal::platform {
namespace {

// One row: the session's variables and what the display servers answer, in; the platform asked of Qt,
// the Wayland flags and the start log's lines, out.
struct ChoiceCase {
    const char* name;
    // The rows fill this with designated initialisers, which C++ requires in the order in which
    // DisplaySession declares its fields. Fields left out stay empty, as for a variable that is
    // not set.
    DisplaySession session;
    bool x_reachable;
    // Three answers: a seat, no seat, or nothing when the compositor could not be asked. Only a
    // definite false may switch the input method off.
    std::optional<bool> seat;
    // Empty means that nothing is asked of Qt. That covers both Qt's own default and a user's
    // QT_QPA_PLATFORM, so a row can have an empty platform here and on_wayland true.
    std::string platform;
    bool on_wayland;
    bool input_method_off;
    // Compared whole and in order: the line with the chosen platform comes first, and the line
    // about the seat follows only when the input method is switched off.
    std::vector<std::string> lines;
};

class DisplayPlatformChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DisplayPlatformChoiceTest, ChoosesThePlatformAndSaysWhy)
{
    const ChoiceCase& c = GetParam();
    // The counters let the test check when the servers were asked as well as what came out of it.
    int x_asked = 0;
    int seat_asked = 0;
    // Both lambdas capture by reference; the row and the counters outlive the call that uses them.
    const DisplayProbes probes{.x_display_reachable =
                                   [&] {
                                       ++x_asked;
                                       return c.x_reachable;
                                   },
                               .wayland_has_seat =
                                   [&] {
                                       ++seat_asked;
                                       return c.seat;
                                   }};
    const DisplayPlatformChoice choice = choose_display_platform(c.session, probes);
    EXPECT_EQ(choice.platform, c.platform);
    EXPECT_EQ(choice.on_wayland, c.on_wayland);
    EXPECT_EQ(choice.input_method_off, c.input_method_off);
    EXPECT_EQ(choice.log_lines, c.lines);
    // The X display is asked only on a Wayland session whose user chose no platform, the seat only
    // when the windows go to Wayland and the user chose no input method.
    EXPECT_LE(x_asked, 1);
    // Here the X answer cannot change the outcome, so it must not be asked for. In x11_session the
    // row says X is reachable, and the count still has to be 0.
    if (!c.session.qt_qpa_platform.empty() || !is_wayland_session(c.session)) {
        EXPECT_EQ(x_asked, 0);
    }
    // Uses the expected flag from the row, which was compared with the real one above. For
    // user_chose_an_input_method the windows do go to Wayland, but qt_im_module is "ibus", so the
    // seat must stay unasked.
    if (!c.on_wayland || !c.session.qt_im_module.empty()) {
        EXPECT_EQ(seat_asked, 0);
    }
}

// The rows follow one order of decision. QT_QPA_PLATFORM wins if set. Otherwise a Wayland session,
// known by its display or its session type, takes xcb when X answers and wayland when it does not.
// A set DISPLAY is not enough: ":9" with no answer still leads to wayland. Then, for windows on
// Wayland without a chosen input method, a seat answer of false turns the input method off. So no
// X and no seat give wayland, true, true and two log lines.
INSTANTIATE_TEST_SUITE_P(
    Sessions, DisplayPlatformChoiceTest,
    ::testing::Values(
        // An X11 session: Qt's own choice, as before.
        ChoiceCase{"x11_session", {.display = ":0"}, true, true, "", false, false, {"platform: xcb (X11 session)"}},
        ChoiceCase{"x11_session_type",
                   {.xdg_session_type = "x11", .display = ":0"},
                   true,
                   true,
                   "",
                   false,
                   false,
                   {"platform: xcb (X11 session)"}},
        ChoiceCase{"no_session_at_all",
                   {},
                   false,
                   std::nullopt,
                   "",
                   false,
                   false,
                   {"platform: Qt's default (no Wayland session, no DISPLAY)"}},
        // A Wayland session with XWayland: the windows go through X.
        ChoiceCase{"wayland_display_with_xwayland",
                   {.wayland_display = "wayland-0", .display = ":1"},
                   true,
                   true,
                   "xcb",
                   false,
                   false,
                   {"platform: xcb (Wayland session, through XWayland)"}},
        ChoiceCase{"session_type_wayland_with_xwayland",
                   {.xdg_session_type = "wayland", .display = ":1"},
                   true,
                   true,
                   "xcb",
                   false,
                   false,
                   {"platform: xcb (Wayland session, through XWayland)"}},
        // A DISPLAY that does not answer is no X display.
        ChoiceCase{"wayland_with_a_dead_x_display",
                   {.wayland_display = "wayland-0", .display = ":9"},
                   false,
                   true,
                   "wayland",
                   true,
                   false,
                   {"platform: wayland (Wayland session, no X display)"}},
        ChoiceCase{"wayland_without_x_and_without_a_seat",
                   {.wayland_display = "/run/user/1000/wayland-1"},
                   false,
                   false,
                   "wayland",
                   true,
                   true,
                   {"platform: wayland (Wayland session, no X display)",
                    "platform: the Wayland compositor offers no seat, so its input method stays off"}},
        // A compositor that cannot be asked is taken to have its seat: nothing is switched off on a guess.
        ChoiceCase{"wayland_compositor_not_answering",
                   {.wayland_display = "wayland-0"},
                   false,
                   std::nullopt,
                   "wayland",
                   true,
                   false,
                   {"platform: wayland (Wayland session, no X display)"}},
        // The user's platform always wins, on any session.
        ChoiceCase{"user_chose_xcb_on_wayland",
                   {.qt_qpa_platform = "xcb", .wayland_display = "wayland-0", .display = ":1"},
                   true,
                   false,
                   "",
                   false,
                   false,
                   {"platform: xcb (chosen by the user: QT_QPA_PLATFORM)"}},
        ChoiceCase{"user_chose_wayland_with_xwayland_there",
                   {.qt_qpa_platform = "wayland", .wayland_display = "wayland-0", .display = ":1"},
                   true,
                   true,
                   "",
                   true,
                   false,
                   {"platform: wayland (chosen by the user: QT_QPA_PLATFORM)"}},
        ChoiceCase{"user_chose_wayland_egl_without_a_seat",
                   {.qt_qpa_platform = "wayland-egl", .wayland_display = "wayland-0"},
                   false,
                   false,
                   "",
                   true,
                   true,
                   {"platform: wayland-egl (chosen by the user: QT_QPA_PLATFORM)",
                    "platform: the Wayland compositor offers no seat, so its input method stays off"}},
        ChoiceCase{"user_chose_a_list_starting_with_wayland",
                   {.qt_qpa_platform = "wayland;xcb", .wayland_display = "wayland-0"},
                   false,
                   false,
                   "",
                   true,
                   true,
                   {"platform: wayland;xcb (chosen by the user: QT_QPA_PLATFORM)",
                    "platform: the Wayland compositor offers no seat, so its input method stays off"}},
        // The user's own input method is theirs: it does not read the seat.
        ChoiceCase{"user_chose_an_input_method",
                   {.qt_im_module = "ibus", .wayland_display = "wayland-0"},
                   false,
                   false,
                   "wayland",
                   true,
                   false,
                   {"platform: wayland (Wayland session, no X display)"}},
        ChoiceCase{"user_chose_offscreen",
                   {.qt_qpa_platform = "offscreen", .wayland_display = "wayland-0"},
                   false,
                   false,
                   "",
                   false,
                   false,
                   {"platform: offscreen (chosen by the user: QT_QPA_PLATFORM)"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(DisplayPlatformTest, NamesOfQtsWaylandPlatforms)
{
    // A list is judged by its first entry, so "wayland;xcb" counts as Wayland. Variants such as
    // wayland-egl count as well, so comparing with the bare word alone would be too narrow.
    for (const char* name : {"wayland", "wayland-egl", "wayland-brcm", "wayland;xcb"})
        EXPECT_TRUE(is_wayland_platform(name)) << name;
    // "xcb;wayland" has Wayland only as its second choice and does not count; a search for the
    // word anywhere in the text would get this wrong. The empty name is not Wayland either.
    for (const char* name : {"", "xcb", "offscreen", "xcb;wayland", "minimal", "eglfs"})
        EXPECT_FALSE(is_wayland_platform(name)) << name;
}

// One row: the platform the user chose, what the X display and the Wayland compositor answer, and
// whether the windows have somewhere to go.
struct ReachCase {
    const char* name;
    // Empty when the user chose nothing; then an answer from either server is enough.
    std::string qt_qpa_platform;
    bool x_reachable;
    std::optional<bool> seat;  // nothing: no compositor answers
    bool reachable;
};

class DisplayReachableTest : public ::testing::TestWithParam<ReachCase> {};

TEST_P(DisplayReachableTest, FindsADisplayOnlyWhereOneAnswers)
{
    const ReachCase& c = GetParam();
    // No counters here: this table fixes the result only, not which servers are asked on the way.
    const DisplayProbes probes{.x_display_reachable = [&] { return c.x_reachable; },
                               .wayland_has_seat = [&] { return c.seat; }};
    // Only the platform is filled in. The display variables stay empty even in rows where a server
    // answers, so the result has to come from the platform and the probes, not from the variables.
    EXPECT_EQ(display_reachable(DisplaySession{.qt_qpa_platform = c.qt_qpa_platform}, probes), c.reachable);
}

// A seat answer of false still proves that a compositor is there, so it counts as reachable; only
// no answer at all does not. A chosen platform narrows the search to its own server: xcb with no X
// but a compositor answering gives false, and wayland with only X answering gives false too.
// offscreen and minimal need no server and are reachable when nothing answers.
INSTANTIATE_TEST_SUITE_P(
    Displays, DisplayReachableTest,
    ::testing::Values(ReachCase{"nothing_answers", "", false, std::nullopt, false},
                      ReachCase{"x_answers", "", true, std::nullopt, true},
                      ReachCase{"a_compositor_answers", "", false, true, true},
                      ReachCase{"a_compositor_without_a_seat_answers", "", false, false, true},
                      ReachCase{"user_chose_xcb_and_x_answers", "xcb", true, std::nullopt, true},
                      ReachCase{"user_chose_xcb_and_only_wayland_answers", "xcb", false, true, false},
                      ReachCase{"user_chose_wayland_and_only_x_answers", "wayland", true, std::nullopt, false},
                      ReachCase{"user_chose_a_wayland_list_and_it_answers", "wayland-egl;xcb", false, true, true},
                      ReachCase{"user_chose_offscreen", "offscreen", false, std::nullopt, true},
                      ReachCase{"user_chose_minimal", "minimal", false, std::nullopt, true}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal::platform
