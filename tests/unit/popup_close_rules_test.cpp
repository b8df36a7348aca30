/*
 * Checks when a call's popup closes and which of the call's state goes with it, using the
 * fixture's hand-set clock and shell. Two paths are driven: a sweep over reported calls, which
 * judges age by the tracker's last_seen, and a clean-up pass, which judges it by popup_created_at
 * and absent_since and fetches its own calls list. Both paths share the fixture's call records, so
 * each test first creates its popups and then ages them, either by back-dating a timestamp or by
 * advancing the clock. Limits are tested in pairs one second apart, which pins whether the limit
 * itself still counts as open.
 */
#include <gtest/gtest.h>

#include "calls/popup_close_rules.h"
#include "calls/popup_windows.h"
#include "core/tasks.h"
#include "tests/support/call_road_fixture.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// How the call became known, which picks its limit for the ended rule: with no wrap-up, 120 s for
// a linked conversation, 60 s for a polled call and 1800 s for one that is neither.
enum class Kind { LifecycleLinked, Polled, Other };

struct EndedCase {
    const char* name;
    Kind kind;
    std::int64_t wrap_up;
    std::uint64_t open_at;    // age at which the popup must still be open
    std::uint64_t closed_at;  // age at which it is closed
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const EndedCase& c, std::ostream* os)
{
    *os << c.name;
}

class CloseRulesTest : public test::CallRoadTest {
protected:
    CloseRulesTest() { settings({{"show_internal", true}}); }

    // A call with a popup that a list or a frame reported `age` seconds ago.
    void tracked_call(const std::string& call_id, Kind kind, std::uint64_t age)
    {
        // A failed ASSERT returns from this helper only; the calling test would carry on without
        // its popup.
        ASSERT_TRUE(create_call_popup(app(), "{}", call_id));
        // Back-dating the entry ages the call without moving the clock, so other times kept for
        // the popup do not age with it.
        tracker.last_seen[call_id] = clock.unix_seconds() - age;
        // Calls of every kind get this mapping, so the mapping alone does not earn the 120 s
        // limit; the open conversation does.
        tracker.ext_to_call["ext-" + call_id] = call_id;
        if (kind == Kind::LifecycleLinked)
            calls.open_conversation("ext-" + call_id);
        if (kind == Kind::Polled)
            calls.mark_poll_seen(call_id);
    }

    // Sets the raw and the clamped value together, as they must agree: -1 is stored as -1 and 0,
    // while 300 is stored as 300 twice. The raw value keeps the sign that means popups are kept.
    void wrap_up(std::int64_t seconds)
    {
        tracker.wrap_up_seconds = seconds;
        tracker.wrap_up_clamped = std::max<std::int64_t>(seconds, 0);
    }
};

class EndedRuleTest : public CloseRulesTest, public ::testing::WithParamInterface<EndedCase> {};

TEST_P(EndedRuleTest, ClosesACallOnlyPastItsLimit)
{
    const auto& c = GetParam();
    wrap_up(c.wrap_up);
    tracked_call("7", c.kind, c.open_at);
    sweep({});
    EXPECT_TRUE(shell.has_window("popup-7")) << "age " << c.open_at;

    // The entry is overwritten, not aged further, so the second sweep sees exactly closed_at
    // seconds.
    tracker.last_seen["7"] = clock.unix_seconds() - c.closed_at;
    sweep({});
    EXPECT_FALSE(shell.has_window("popup-7")) << "age " << c.closed_at;
    EXPECT_TRUE(logged("POPUP CLOSE: call_id=7 (ended " + std::to_string(c.closed_at) + "s ago" +
                       (c.kind == Kind::LifecycleLinked ? " lifecycle-backstop)" : ")")));
}

// The limit is exclusive: a polled call is open at 60 s and closed at 61 s. A longer wrap-up
// raises the limit and a shorter one does not lower it: 300 gives a polled call 300 s, while 30
// leaves it at 60 s. The 1800 s of other calls already exceeds a wrap-up of 300.
INSTANTIATE_TEST_SUITE_P(
    Limits, EndedRuleTest,
    ::testing::Values(EndedCase{"lifecycle_linked", Kind::LifecycleLinked, 0, 120, 121},
                      EndedCase{"polled", Kind::Polled, 0, 60, 61}, EndedCase{"other", Kind::Other, 0, 1800, 1801},
                      EndedCase{"lifecycle_linked_wrap_up_300", Kind::LifecycleLinked, 300, 300, 301},
                      EndedCase{"polled_wrap_up_300", Kind::Polled, 300, 300, 301},
                      EndedCase{"other_wrap_up_300", Kind::Other, 300, 1800, 1801},
                      EndedCase{"lifecycle_linked_wrap_up_30", Kind::LifecycleLinked, 30, 120, 121},
                      EndedCase{"polled_wrap_up_30", Kind::Polled, 30, 60, 61}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloseRulesTest, AReportedCallIsNotEnded)
{
    // An age of 3000 s is far past the 60 s limit but short of the 3600 s hard limit, so being
    // reported is all that can keep a popup open here.
    tracked_call("7", Kind::Polled, 3000);
    tracked_call("8", Kind::Polled, 3000);
    // "8" is listed, but with an id that is text: it does not count as reported.
    sweep({{{"id", 7}}, {{"id", "8"}}, {{"id", 8.5}}});
    EXPECT_TRUE(shell.has_window("popup-7"));
    EXPECT_FALSE(shell.has_window("popup-8"));
}

TEST_F(CloseRulesTest, AnEndedLifecycleCallReleasesItsConversation)
{
    tracked_call("7", Kind::LifecycleLinked, 121);
    dismiss_all({"7"});
    sweep({});
    EXPECT_FALSE(calls.lifecycle_open().contains("ext-7"));
    EXPECT_TRUE(calls.dismissed_calls().empty());
    EXPECT_FALSE(tracker.ext_to_call.contains("ext-7")) << "pruned with the call";
}

// Unlike the ended rule, this limit is inclusive: 3599 s stays open and 3600 s closes. The call is
// listed in both sweeps, which rules out the ended rule as the cause.
TEST_F(CloseRulesTest, HardTtlClosesAtTheLimit)
{
    tracked_call("7", Kind::Other, 3599);
    sweep({{{"id", 7}}});
    EXPECT_TRUE(shell.has_window("popup-7"));
    tracker.last_seen["7"] = clock.unix_seconds() - 3600;
    sweep({{{"id", 7}}});
    EXPECT_FALSE(shell.has_window("popup-7"));
    EXPECT_TRUE(logged("POPUP CLOSE: call_id=7 (hard TTL, stale 3600s, no release event)"));
}

TEST_F(CloseRulesTest, KeepingPopupsOnlyForgetsAfterADay)
{
    // A negative wrap-up means popups are kept. The age of 86399 s would otherwise be past both
    // the ended and the hard limit.
    wrap_up(-1);
    tracked_call("7", Kind::Polled, 86399);
    calls.set_call_state("7", "held");
    sweep({});
    EXPECT_TRUE(tracker.last_seen.contains("7")) << "no ended rule while popups are kept";

    // At a full day, 86400 s, the tracker entry and the call state go, but the window and its
    // label remain.
    tracker.last_seen["7"] = clock.unix_seconds() - 86400;
    sweep({});
    EXPECT_FALSE(tracker.last_seen.contains("7"));
    EXPECT_TRUE(calls.call_states().empty());
    EXPECT_TRUE(shell.has_window("popup-7")) << "the popup stays";
    EXPECT_EQ(popup_label_for(calls, "7"), "popup-7");
    EXPECT_FALSE(logged("POPUP CLOSE"));
}

// What each rule clears of a call: every member is filled, the rule runs, and what is left is checked.
struct VariantCase {
    const char* name;
    // The rule is handed straight to close_call_popup, so no age or limit plays a part in these
    // cases.
    CloseRule rule;
    // In this and the next three flags, true means the value must still be there after the close.
    bool keeps_created_at;
    bool keeps_absent_since;
    bool keeps_dismissed;
    bool keeps_tracker;
};

void PrintTo(const VariantCase& c, std::ostream* os)
{
    *os << c.name;
}

class CloseVariantTest : public CloseRulesTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(CloseVariantTest, ForgetsWhatTheRuleForgets)
{
    const auto& c = GetParam();
    tracked_call("7", Kind::Polled, 0);
    tracker.last_states["7"] = "held";
    calls.lookups().pending_integration.set({{"7", json::object()}});
    calls.lookups().pending_handoff.set({{"7", json::object()}});
    calls.lookups().handoff_inflight.set({"7"});
    calls.update("7", [](CallRecord& call) { call.absent_since = 1; });
    // The id is put in twice, so a close that removed only the first match would leave one behind
    // and fail.
    dismiss_all({"7", "7"});
    calls.set_call_state("7", "held");

    // The tracker is passed for every rule, so where its entries survive it is the rule that
    // spares them, not a missing pointer.
    close_call_popup(app(), c.rule, "7", std::nullopt, &tracker);

    EXPECT_FALSE(shell.has_window("popup-7"));
    EXPECT_TRUE(calls.popup_labels().empty());
    EXPECT_TRUE(calls.poll_seen_calls().empty());
    EXPECT_TRUE(calls.lookups().pending_integration.get().empty());
    EXPECT_TRUE(calls.lookups().pending_handoff.get().empty());
    EXPECT_TRUE(calls.lookups().handoff_inflight.get().empty());
    EXPECT_TRUE(calls.call_states().empty());
    EXPECT_EQ(calls.popup_created_at().contains("7"), c.keeps_created_at);
    EXPECT_EQ(calls.absent_since().contains("7"), c.keeps_absent_since);
    EXPECT_EQ(!calls.dismissed_calls().empty(), c.keeps_dismissed);
    EXPECT_EQ(tracker.last_seen.contains("7"), c.keeps_tracker);
    EXPECT_EQ(tracker.last_states.contains("7"), c.keeps_tracker);
}

// The flags are positional: created_at, absent_since, dismissed, tracker. Ended and HardTtl, the
// sweep's rules, clear the tracker and the other three leave it. Only Ended leaves absent_since,
// and only MaxLifetime leaves the dismissal.
INSTANTIATE_TEST_SUITE_P(Rules, CloseVariantTest,
                         ::testing::Values(VariantCase{"ended", CloseRule::Ended, false, true, false, false},
                                           VariantCase{"hard_ttl", CloseRule::HardTtl, false, false, false, false},
                                           VariantCase{"wrap_up", CloseRule::WrapUp, false, false, false, true},
                                           VariantCase{"max_lifetime", CloseRule::MaxLifetime, false, false, true,
                                                       true},
                                           VariantCase{"orphan", CloseRule::Orphan, false, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user has already closed the window, yet the sweep must still log the close and clear the
// label and the dismissal.
TEST_F(CloseRulesTest, AClosedWindowIsNoObstacle)
{
    tracked_call("7", Kind::Polled, 100);
    shell.user_closes("popup-7");
    dismiss_all({"7"});
    sweep({});
    EXPECT_TRUE(logged("POPUP CLOSE: call_id=7 (ended 100s ago)"));
    EXPECT_TRUE(calls.popup_labels().empty());
    EXPECT_TRUE(calls.dismissed_calls().empty());
}

// The clean-up pass with a scripted calls list.
class CleanupTest : public CloseRulesTest {
protected:
    // Stands in for the fetch. It records the token first, so the size of tokens counts attempts,
    // failed ones included, and then runs during_fetch before answering, which places that change
    // in the middle of a pass.
    QCoro::Task<std::expected<CallsList, std::string>> listed(std::string token)
    {
        tokens.push_back(token);
        if (during_fetch)
            during_fetch();
        if (!list)
            co_return std::unexpected(list.error());
        co_return read_calls_list(*list);
    }

    // Blocks until the pass has finished, so a test can check its results on the next line.
    void pass()
    {
        QCoro::waitFor(popup_cleanup_pass(app(), [this](std::string t) { return listed(t); }));
    }

    // A pass one second before `wait` has passed leaves the window open; the pass at `wait` closes it.
    void expect_closed_after(const std::string& label, std::chrono::seconds wait)
    {
        // The clock ends up exactly `wait` further on, and the two passes each may ask for a list.
        clock.advance(wait - 1s);
        pass();
        EXPECT_TRUE(shell.has_window(label)) << "one second early";
        clock.advance(1s);
        pass();
        EXPECT_FALSE(shell.has_window(label)) << "at the limit";
    }

    // An empty vector is a successful answer with no calls, which makes open popups orphans; an
    // error means nothing is known about them.
    std::expected<std::vector<json>, std::string> list = std::vector<json>{};
    std::vector<std::string> tokens;
    std::function<void()> during_fetch;
};

// The call is dismissed beforehand to show that this rule leaves the dismissal in place.
TEST_F(CleanupTest, MaxLifetimeClosesAtFourHoursWhateverTheSettings)
{
    settings({{"wrap_up_seconds", -1}});
    ASSERT_TRUE(create_call_popup(app(), "{}", "7"));
    dismiss_all({"7"});
    expect_closed_after("popup-7", 14400s);
    EXPECT_TRUE(logged("POPUP MAX LIFETIME: force-closing call_id=7 (age=14400s, cap=14400s)"));
    EXPECT_EQ(calls.dismissed_calls(), std::vector<std::string>{"7"});
    EXPECT_TRUE(tokens.empty()) << "keeping popups turns the orphan rule off";
}

// Times run from the first pass: "7" was seen by a poll and closes at 60 s. "8" never was, and
// closes after 60 + 1740 = 1800 s.
TEST_F(CleanupTest, OrphansCloseAfterTheirLimit)
{
    settings({{"wrap_up_seconds", 0}});
    ASSERT_TRUE(create_call_popup(app(), "{}", "7"));
    ASSERT_TRUE(create_call_popup(app(), "{}", "8"));
    calls.mark_poll_seen("7");

    pass();  // the first pass that misses a call only notes the time
    EXPECT_EQ(tokens, std::vector<std::string>{"tok"});
    EXPECT_EQ(calls.absent_since().at("7"), clock.unix_seconds());
    expect_closed_after("popup-7", 60s);
    EXPECT_TRUE(logged("POPUP CLEANUP: closing orphan call_id=7 (absent from /poll 60s)"));

    // A call no list confirmed waits 1800 s from the first pass.
    expect_closed_after("popup-8", 1740s);
}

// Absence is noted at 0 s, cleared by the list at 50 s and noted again at 80 s. The last pass, at
// 139 s, therefore counts 59 s and leaves the popup open; counted from 0 s it would be long past
// 60.
TEST_F(CleanupTest, AReportedCallStartsItsAbsenceAnew)
{
    settings({{"wrap_up_seconds", 5}});
    ASSERT_TRUE(create_call_popup(app(), "{}", "7"));
    calls.mark_poll_seen("7");
    pass();
    clock.advance(50s);
    list = std::vector<json>{{{"id", 7}}};
    pass();
    EXPECT_FALSE(calls.absent_since().contains("7"));
    list = std::vector<json>{};
    clock.advance(30s);
    pass();
    clock.advance(59s);
    pass();
    EXPECT_TRUE(shell.has_window("popup-7"));
}

TEST_F(CleanupTest, AFailedFetchSkipsOnlyTheOrphanRule)
{
    ASSERT_TRUE(create_call_popup(app(), "{}", "7"));
    ASSERT_TRUE(create_call_popup(app(), "{}", "8"));
    // Only "8" is made four hours old, so its close shows the lifetime rule still runs after a
    // failed fetch, while "7" must not be noted as absent.
    calls.update("8", [&](CallRecord& call) { call.popup_created_at = clock.unix_seconds() - 14400; });
    list = std::unexpected(std::string("Connection error: refused"));
    pass();
    EXPECT_TRUE(logged("POPUP CLEANUP: poll failed: Connection error: refused (skipping this tick)"));
    EXPECT_FALSE(shell.has_window("popup-8"));
    EXPECT_TRUE(calls.absent_since().empty());
}

TEST_F(CleanupTest, NothingRunsSignedOutOrWithoutPopups)
{
    pass();
    EXPECT_TRUE(tokens.empty());
    ASSERT_TRUE(create_call_popup(app(), "{}", "7"));
    // A creation time of 0 makes the popup as old as it can be, so only the missing session keeps
    // the lifetime rule from closing it.
    calls.update("7", [&](CallRecord& call) { call.popup_created_at = 0; });
    state.session.set(std::nullopt);
    pass();
    EXPECT_TRUE(shell.has_window("popup-7"));
    EXPECT_TRUE(tokens.empty());
}

TEST_F(CleanupTest, PrunesEntriesOfPopupsThatAreGone)
{
    ASSERT_TRUE(create_call_popup(app(), "{}", "7"));
    // "gone" has records but never had a popup, so the pass must drop both of its times.
    calls.update("gone", [](CallRecord& call) { call.absent_since = 1; });
    calls.update("gone", [&](CallRecord& call) { call.popup_created_at = 1; });
    pass();
    EXPECT_FALSE(calls.absent_since().contains("gone"));
    EXPECT_FALSE(calls.popup_created_at().contains("gone"));
}

// The pass lists the open popups before it waits for the calls list; a call shown meanwhile is not
// one whose popup is gone.
TEST_F(CleanupTest, APopupShownDuringTheFetchKeepsItsClock)
{
    settings({{"wrap_up_seconds", 0}});
    ASSERT_TRUE(create_call_popup(app(), "{}", "7"));
    // Runs inside the fetch, after the pass has listed its open popups and before it gets the
    // calls list.
    during_fetch = [this] { EXPECT_TRUE(create_call_popup(app(), "{}", "8")); };
    list = std::vector<json>{{{"id", 7}}, {{"id", 8}}};
    pass();
    EXPECT_TRUE(calls.popup_created_at().contains("8")) << "the four-hour rule still counts for it";
}

TEST_F(CleanupTest, TheFirstPassRuns25SecondsAfterTheStartThenEvery10)
{
    settings({{"wrap_up_seconds", 0}});
    ASSERT_TRUE(create_call_popup(app(), "{}", "7"));
    spawn_task("popup_cleanup_task", popup_cleanup_task(app(), [this](std::string t) { return listed(std::move(t)); }));
    clock.advance(24999ms);
    EXPECT_TRUE(tokens.empty());
    clock.advance(1ms);
    EXPECT_EQ(tokens.size(), 1u);
    clock.advance(9999ms);
    EXPECT_EQ(tokens.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(tokens.size(), 2u);
    // Each tick on the way runs: the fetches at 25, 35 and so on up to 1825 s make (1825 - 25) /
    // 10 + 1 = 181. The clock stops at 1835 s, where the tick finds no popup and asks for nothing.
    clock.advance(1800s);
    EXPECT_FALSE(shell.has_window("popup-7")) << "an orphan the whole time";
    // Missing from the first list at 25 s and closed at 1825 s; after that no popup needs a list.
    EXPECT_EQ(tokens.size(), 181u);
}

}  // namespace
}  // namespace quendal
