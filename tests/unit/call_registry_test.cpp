/*
 * Checks what the registry keeps for a call, which parts each way of letting a call go removes,
 * and how lookups pick calls out of what is left. The fixture tests build calls through the popup
 * functions and then act through forget, a sweep or a state update. They read the result back from
 * three places that must agree: the registry, the stream's tracker and the shell's windows. Other
 * tests use a bare registry to check its own bookkeeping. Time comes from the fixture's clock, so
 * creation order is set by advancing it between popups.
 */
#include <gtest/gtest.h>

#include <set>

#include "calls/call_record.h"
#include "calls/call_registry.h"
#include "calls/popup_windows.h"
#include "tests/support/call_road_fixture.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The parts of a call the forget table speaks of, as a test sees them.
enum class Held {
    Label,
    CreatedAt,
    PollSeen,
    IntegrationAnswer,
    HandoffAnswer,
    HandoffInflight,
    AbsentSince,
    Dismissed,
    Conversation,
    Window,
    Tracker,
    State,
};

// One row of the forget table: the reason, whether the call is lifecycle linked, and the parts
// that must be gone afterwards. A part not listed must still be there, so dropping too much fails
// as well as dropping too little.
struct ForgetCase {
    const char* name;
    ForgetReason why;
    bool lifecycle_linked;
    std::set<Held> dropped;
};

// Found by GoogleTest through the argument's namespace, so a failing row is reported by its name.
void PrintTo(const ForgetCase& c, std::ostream* os)
{
    *os << c.name;
}

class CallRegistryTest : public test::CallRoadTest {
protected:
    CallRegistryTest() { settings({{"show_internal", true}}); }

    // A call with every part known: its popup, a state sent, the clean-up's clocks, buffered lookups,
    // a dismissal, its conversation and the stream's bookkeeping.
    void full_call(const std::string& call_id)
    {
        // A failed assertion here leaves only this helper, not the test that called it, so the
        // caller has to check that the call is complete, as the forget test does by counting
        // twelve parts.
        ASSERT_TRUE(create_call_popup(app(), "{}", call_id));
        calls.set_call_state(call_id, "answered");
        calls.mark_poll_seen(call_id);
        // Set directly, because no sweep has missed this call. Any value would do, since only its
        // presence is checked.
        calls.update(call_id, [](CallRecord& call) { call.absent_since = 5; });
        calls.dismiss(call_id, kMaxDismissedCalls);
        calls.lookups().pending_integration.with([&](auto& pending) { pending[call_id] = json::object(); });
        calls.lookups().pending_handoff.with([&](auto& pending) { pending[call_id] = json::object(); });
        calls.lookups().handoff_inflight.with([&](auto& inflight) { inflight.insert(call_id); });
        calls.open_conversation("conv-" + call_id);
        tracker.ext_to_call["conv-" + call_id] = call_id;
        tracker.last_seen[call_id] = clock.unix_seconds();
        tracker.last_states[call_id] = "answered";
        tracker.last_party[call_id] = {"Ada", "+15551234567"};
    }

    // Reads back which parts of a call are still held, so a test can compare the state before and
    // after as plain sets.
    std::set<Held> held(const std::string& call_id)
    {
        std::set<Held> parts;
        // The tracker is passed along so that a call whose registry parts are gone can still be
        // found by its stream entries, as after a wrap-up, where Tracker must remain.
        const auto call = find_call(app(), call_id, &tracker);
        if (call) {
            // The tracker part counts only while last seen time, state and party are all known.
            const std::pair<bool, Held> known[] = {
                {call->popup_label.has_value(), Held::Label},
                {call->popup_created_at.has_value(), Held::CreatedAt},
                {call->poll_seen, Held::PollSeen},
                {call->integration_pending, Held::IntegrationAnswer},
                {call->handoff_pending, Held::HandoffAnswer},
                {call->handoff_inflight, Held::HandoffInflight},
                {call->absent_since.has_value(), Held::AbsentSince},
                {call->dismissed, Held::Dismissed},
                {call->last_seen.has_value() && call->last_state.has_value() && call->last_party.has_value(),
                 Held::Tracker},
                {call->call_state.has_value(), Held::State},
            };
            for (const auto& [is_held, part] : known)
                if (is_held)
                    parts.insert(part);
        }
        // Asked outside the record check because an open conversation can outlive the record:
        // after a hard TTL it is the only part left.
        if (calls.conversation_open("conv-" + call_id))
            parts.insert(Held::Conversation);
        if (shell.has_window("popup-" + call_id) || shell.has_window(popup_label_now))
            parts.insert(Held::Window);
        return parts;
    }

    // The label the popup had before forgetting. The registry drops its own copy with the popup,
    // so without this one the window could no longer be looked up by its real name.
    std::string popup_label_now;
};

// The fixture already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class ForgetTest : public CallRegistryTest, public ::testing::WithParamInterface<ForgetCase> {};

// Each road lets go of its own parts of the call and keeps the rest.
TEST_P(ForgetTest, DropsWhatTheRoadLetsGoOfAndKeepsTheRest)
{
    const auto& c = GetParam();
    full_call("7");
    // Must be read before forget runs, since many reasons remove the label.
    popup_label_now = calls.popup_labels().at("7");
    const std::set<Held> all = held("7");
    ASSERT_EQ(all.size(), 12u) << "the fixture holds every part";

    forget(app(), "7", c.why,
           ForgetContext{.tracker = &tracker, .conversation_id = "conv-7", .lifecycle_linked = c.lifecycle_linked});

    // Starts from what was really held and takes away the row's parts, so the expectation covers
    // all twelve.
    std::set<Held> expected;
    for (Held part : all)
        if (!c.dropped.contains(part))
            expected.insert(part);
    EXPECT_EQ(held("7"), expected);
}

using enum Held;
// The two ended rows differ only in the lifecycle link, which decides whether the conversation
// goes too. A hard TTL drops eleven parts and keeps the conversation even for a linked call.
// Wrap-up and orphan also keep the tracker, and max lifetime keeps the dismissal as well. The
// hidden and test popup rows list no Window: forget lets go of the label and creation time there
// but leaves the window itself alone.
INSTANTIATE_TEST_SUITE_P(
    Roads, ForgetTest,
    ::testing::Values(ForgetCase{"ended",
                                 ForgetReason::Ended,
                                 false,
                                 {Label, CreatedAt, PollSeen, IntegrationAnswer, HandoffAnswer, HandoffInflight,
                                  Dismissed, Window, Tracker, State}},
                      ForgetCase{"ended_lifecycle_linked",
                                 ForgetReason::Ended,
                                 true,
                                 {Label, CreatedAt, PollSeen, IntegrationAnswer, HandoffAnswer, HandoffInflight,
                                  Dismissed, Conversation, Window, Tracker, State}},
                      ForgetCase{"hard_ttl",
                                 ForgetReason::HardTtl,
                                 true,
                                 {Label, CreatedAt, PollSeen, IntegrationAnswer, HandoffAnswer, HandoffInflight,
                                  AbsentSince, Dismissed, Window, Tracker, State}},
                      ForgetCase{"wrap_up",
                                 ForgetReason::WrapUp,
                                 true,
                                 {Label, CreatedAt, PollSeen, IntegrationAnswer, HandoffAnswer, HandoffInflight,
                                  AbsentSince, Dismissed, Window, State}},
                      ForgetCase{"orphan",
                                 ForgetReason::Orphan,
                                 true,
                                 {Label, CreatedAt, PollSeen, IntegrationAnswer, HandoffAnswer, HandoffInflight,
                                  AbsentSince, Dismissed, Window, State}},
                      ForgetCase{"max_lifetime",
                                 ForgetReason::MaxLifetime,
                                 true,
                                 {Label, CreatedAt, PollSeen, IntegrationAnswer, HandoffAnswer, HandoffInflight,
                                  AbsentSince, Window, State}},
                      ForgetCase{"kept_popup_stale", ForgetReason::KeptPopupStale, true, {Tracker, State}},
                      ForgetCase{"conversation_closed",
                                 ForgetReason::ConversationClosed,
                                 false,
                                 {Conversation, Dismissed, HandoffAnswer, HandoffInflight}},
                      ForgetCase{"closed_at_once",
                                 ForgetReason::ClosedAtOnce,
                                 false,
                                 {Label, CreatedAt, PollSeen, IntegrationAnswer, Window, Tracker}},
                      ForgetCase{"wrap_up_started", ForgetReason::WrapUpStarted, false, {Tracker}},
                      ForgetCase{"popup_hidden", ForgetReason::PopupHidden, false, {Label, CreatedAt}},
                      ForgetCase{"test_popup_closed", ForgetReason::TestPopupClosed, false, {Label, CreatedAt}}),
    [](const auto& info) { return std::string(info.param.name); });

// Several roads can reach the same call, so a second forget must find nothing to do and an unknown
// id must not create a record. The conversation survives both passes, which shows that it is held
// apart from the record.
TEST_F(CallRegistryTest, ForgettingACallTwiceOrAnUnknownCallIsHarmless)
{
    full_call("7");
    forget(app(), "7", ForgetReason::HardTtl, ForgetContext{.tracker = &tracker});
    forget(app(), "7", ForgetReason::HardTtl, ForgetContext{.tracker = &tracker});
    forget(app(), "never-seen", ForgetReason::Ended, ForgetContext{.tracker = &tracker, .lifecycle_linked = true});
    EXPECT_EQ(held("7"), (std::set<Held>{Conversation}));
    EXPECT_FALSE(calls.record("7").has_value()) << "a record with nothing left in it goes";
}

// The four-hour rule's clock goes with the popup: closed any way, a call leaves no creation time
// behind for the hours that rule would otherwise keep it.
TEST_F(CallRegistryTest, APopupsCreationTimeGoesWithItOnEveryRoad)
{
    for (const auto* id : {"1", "2", "3", "4"})
        ASSERT_TRUE(create_call_popup(app(), "{}", id));
    // Call 1 was seen by a poll, has been silent for 100 seconds and is missing from the empty
    // list given to the sweep, which together make it count as ended.
    tracker.last_seen["1"] = clock.unix_seconds() - 100;
    calls.mark_poll_seen("1");
    sweep({});  // call 1 ended
    forget(app(), "2", ForgetReason::ClosedAtOnce, ForgetContext{.tracker = &tracker});
    // Hiding is a coroutine, so the test waits for it to finish before it reads the registry.
    QCoro::waitFor(hide_popup(app(), "3"));
    EXPECT_EQ(calls.popup_created_at().size(), 1u);
    EXPECT_TRUE(calls.popup_created_at().contains("4")) << "the popup still shown keeps its clock";
    // Calls 1 to 3 had nothing but popup and poll data, so their whole records went; only call 4
    // is left.
    EXPECT_EQ(calls.records().size(), 1u);
}

TEST(CallRecordsTest, StartEmpty)
{
    CallRegistry calls;
    EXPECT_TRUE(calls.records().empty());
    EXPECT_TRUE(calls.popup_labels().empty());
    EXPECT_FALSE(calls.standby_popup().has_value());
    EXPECT_FALSE(calls.has_call_popups());
}

// The record keeps what each road sets and drops itself once nothing is left.
TEST(CallRecordsTest, ARecordLivesWhileItHoldsSomething)
{
    CallRegistry calls;
    calls.record_popup("7", "popup-7", 100);
    calls.set_call_state("7", "held");
    EXPECT_EQ(calls.note_absent("7", 200), 200u);
    EXPECT_EQ(calls.note_absent("7", 300), 200u) << "the first miss counts";
    EXPECT_EQ(calls.call_of_popup("popup-7"), "7");
    calls.drop_popup("7");
    EXPECT_FALSE(calls.call_of_popup("popup-7").has_value());
    EXPECT_TRUE(calls.popup_created_at().empty());
    calls.drop_call_state("7");
    ASSERT_TRUE(calls.record("7").has_value()) << "the clean-up's clock still holds it";
    calls.prune_clocks();
    EXPECT_FALSE(calls.record("7").has_value());
}

// Of the calls 0 to 21, the first two age out, leaving 2 to 21, so call 5 sits at index 3.
// Dismissing it again neither moves it to the end nor pushes another call out.
TEST(CallRecordsTest, DismissedCallsKeepTheirPlaceAndTheNewestTwenty)
{
    CallRegistry calls;
    for (int i = 0; i < 22; ++i)
        calls.dismiss(std::to_string(i), kMaxDismissedCalls);
    calls.dismiss("5", kMaxDismissedCalls);
    const auto dismissed = calls.dismissed_calls();
    ASSERT_EQ(dismissed.size(), 20u);
    EXPECT_EQ(dismissed.front(), "2");
    EXPECT_EQ(dismissed[3], "5") << "a repeat keeps its place";
    EXPECT_FALSE(calls.is_dismissed("1"));
    calls.drop_dismissed("5");
    EXPECT_FALSE(calls.is_dismissed("5"));
}

TEST_F(CallRegistryTest, AnUnknownCallIsNotFound)
{
    EXPECT_FALSE(find_call(app(), "42").has_value());
    EXPECT_FALSE(call_of_popup(app(), "popup-42").has_value());
    EXPECT_TRUE(ringing_calls(app()).empty());
    EXPECT_FALSE(active_call(app()).has_value());
}

// Keeps the order of the list, so the comparisons below check sorting as well as membership.
std::vector<std::string> ids(const std::vector<CallView>& calls)
{
    std::vector<std::string> out;
    for (const auto& call : calls)
        out.push_back(call.call_id);
    return out;
}

// The next features ask for "the newest ringing call": the last popup shown that no other state
// reached, whether or not a "ringing" state was sent to it.
TEST_F(CallRegistryTest, RingingCallsComeNewestFirst)
{
    ASSERT_TRUE(create_call_popup(app(), "{}", "11"));
    clock.advance(2s);
    ASSERT_TRUE(create_call_popup(app(), "{}", "12"));
    clock.advance(2s);
    ASSERT_TRUE(create_call_popup(app(), "{}", "13"));
    clock.advance(2s);
    ASSERT_TRUE(create_call_popup(app(), "{}", "14"));
    // The label is taken from the registry rather than built from the id, so the update reaches
    // the window that really shows the call.
    send_call_state_update(app(), calls.popup_labels().at("12"), {.status = "ringing", .call_id = "12"});
    send_call_state_update(app(), calls.popup_labels().at("13"), {.status = "answered", .call_id = "13"});

    EXPECT_EQ(ids(ringing_calls(app())), (std::vector<std::string>{"14", "12", "11"}));

    // A call that ends leaves the list at once.
    forget(app(), "14", ForgetReason::ClosedAtOnce);
    EXPECT_EQ(ids(ringing_calls(app())), (std::vector<std::string>{"12", "11"}));
}

// The clock stands still, so the creation times tie and another order has to decide. The ids are
// telling: compared as text, 9 is greater than 10, so a descending text sort would put the earlier
// call first.
TEST_F(CallRegistryTest, CallsShownInTheSameSecondPutTheLaterCallFirst)
{
    ASSERT_TRUE(create_call_popup(app(), "{}", "9"));
    ASSERT_TRUE(create_call_popup(app(), "{}", "10"));
    EXPECT_EQ(ids(ringing_calls(app())), (std::vector<std::string>{"10", "9"}));
}

// Talking beats held, and age decides only within each group. Call 23 is the newest throughout but
// stays out until it leaves the ringing state.
TEST_F(CallRegistryTest, TheActiveCallIsTheNewestTalkingOneBeforeAnyOnHold)
{
    ASSERT_TRUE(create_call_popup(app(), "{}", "21"));
    clock.advance(1s);
    ASSERT_TRUE(create_call_popup(app(), "{}", "22"));
    clock.advance(1s);
    ASSERT_TRUE(create_call_popup(app(), "{}", "23"));
    const auto label = [&](const std::string& id) { return calls.popup_labels().at(id); };

    EXPECT_FALSE(active_call(app()).has_value()) << "ringing calls are not active";

    send_call_state_update(app(), label("21"), {.status = "answered", .call_id = "21"});
    send_call_state_update(app(), label("22"), {.status = "held", .call_id = "22"});
    ASSERT_TRUE(active_call(app()).has_value());
    EXPECT_EQ(active_call(app())->call_id, "21") << "the talking call comes before a newer held one";

    // Call 21 was put on hold last, yet 22 wins: newest means the later popup, not the later
    // change of state.
    send_call_state_update(app(), label("21"), {.status = "held", .call_id = "21"});
    EXPECT_EQ(active_call(app())->call_id, "22") << "with every call on hold, the newest";

    // Resumed counts as talking just like answered, and the view hands back the state as it was
    // sent.
    send_call_state_update(app(), label("23"), {.status = "resumed", .call_id = "23"});
    EXPECT_EQ(active_call(app())->call_id, "23");
    EXPECT_EQ(active_call(app())->call_state, std::optional<std::string>("resumed"));
}

// Checks the mapping in both directions, from window label to call and from call to label, with a
// standby popup already waiting when the call arrives.
TEST_F(CallRegistryTest, APopupWindowNamesItsCall)
{
    ASSERT_TRUE(spawn_standby_popup(app()));
    ASSERT_TRUE(create_call_popup(app(), "{}", "31"));
    const std::string label = calls.popup_labels().at("31");
    EXPECT_EQ(call_of_popup(app(), label), std::optional<std::string>("31"));
    const auto call = find_call(app(), "31");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->popup_label, std::optional<std::string>(label));
    // The clock has not moved since the popup was created, so its time equals the current one.
    EXPECT_EQ(call->popup_created_at, std::optional<std::uint64_t>(clock.unix_seconds()));
    EXPECT_TRUE(call->ringing());

    // Removing the label from the record also ends the lookup from window to call, so a hidden
    // popup no longer answers for call 31.
    forget(app(), "31", ForgetReason::PopupHidden);
    EXPECT_FALSE(call_of_popup(app(), label).has_value());
}

}  // namespace
}  // namespace quendal
