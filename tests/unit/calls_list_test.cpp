/*
 * Feeds made-up call lists through read_calls_list and popups_from_calls and checks the windows,
 * events, log lines and bookkeeping they leave. In the fixture tests entry() builds a call, list()
 * applies it to the shared app state and tracker, and the assertions read back shell, tracker and
 * calls. State carries over from one list() to the next within a test, so the order of the lists
 * is part of the scenario. Tests about closing also advance the clock and call sweep() after
 * list(), because listing a call renews its last-seen time and the sweep then judges the call by
 * its age.
 */
#include <gtest/gtest.h>

#include "calls/calls_list.h"
#include "calls/popup_close_rules.h"
#include "calls/popup_windows.h"
#include "core/http_client.h"
#include "tests/support/call_road_fixture.h"
#include "tests/support/program.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The tracking id is built from the id's JSON text: the number 1 gives "ext-1", while the string
// "2" keeps its quotes inside the result. With the default empty status the segment is still
// present, but the reader derives no state from it.
json entry(json id, const std::string& status = "", const std::string& sub_status = "")
{
    return {{"id", id},
            {"direction", "incoming"},
            {"remote_number", "5551234567"},
            {"ext_tracking_id", "ext-" + id.dump()},
            {"segments", json::array({{{"status", status}, {"sub_status", sub_status}}})},
            {"custom", {{"kept", true}}}};
}

class CallsListTest : public test::CallRoadTest {
protected:
    CallsListTest()
    {
        // With internal calls hidden, an entry needs an external number to get a popup, which is
        // why entry() carries a ten-digit one.
        settings({{"show_internal", false}, {"wrap_up_seconds", 0}});
        // Signed out, no hand-off lookup starts: it would outlive the test on the event loop.
        state.session.set(std::nullopt);
    }

    // Goes through the reader instead of building a CallsList by hand, so the dropping of bad
    // items and the detection of synthesized lists take part in the fixture tests too.
    void list(std::vector<json> calls) { popups_from_calls(app(), read_calls_list(std::move(calls)), tracker); }

    // Keeps the order of emission, so comparing the result with a vector checks the sequence and
    // also that no status was repeated.
    std::vector<std::string> statuses_sent(const std::string& label) const
    {
        std::vector<std::string> out;
        for (const auto& e : shell.emitted)
            if (e.event == "call-state-update" && e.label == label)
                out.push_back(e.payload["status"]);
        return out;
    }
};

TEST_F(CallsListTest, CreatesMissingPopupsWithTheEntriesUnchanged)
{
    // Two of the five items survive: the bare string is no object, "2" is an id of the wrong type
    // and 2.5 is no integer.
    list({entry(1), json("not a call"), entry("2"), entry(2.5), entry(3)});

    EXPECT_TRUE(shell.has_window("popup-1"));
    EXPECT_TRUE(shell.has_window("popup-3"));
    EXPECT_EQ(shell.windows.size(), 2u) << "ids that are no integers are no calls";
    const auto page = shell.windows.at("popup-1").page;
    // The expected address is rebuilt from a fresh entry(1), so a field added, dropped or changed
    // on the way to the page would break the comparison.
    EXPECT_EQ(page, "popup.html?data=" + percent_encode(entry(1).dump()));
    EXPECT_TRUE(logged("POPUP CREATE: call_id=1 direction=incoming remote=5551234567 new=true"));
    EXPECT_TRUE(logged("POPUP 1: integration data pending, will update on next frame"));
    EXPECT_EQ(calls.poll_seen_calls(), (std::set<std::string>{"1", "3"}));
    EXPECT_EQ(tracker.ext_to_call.at("ext-1"), "1");
    EXPECT_EQ(tracker.last_seen.at("3"), clock.unix_seconds());
    EXPECT_TRUE(statuses_sent("popup-1").empty()) << "no state event for a popup made in this pass";
}

TEST_F(CallsListTest, ANewPopupStartsOnlyTheHandOffLookup)
{
    // Undoes the fixture's signed-out state, without which no lookup would start.
    state.session.set(signed_in());
    auto outgoing = entry(2);
    outgoing["direction"] = "outgoing";
    auto untracked = entry(3);
    untracked.erase("ext_tracking_id");
    // Three new popups but one request: the outgoing call and the call without a tracking id start
    // no hand-off lookup.
    list({entry(1), outgoing, untracked});
    // Seeing the request is not enough. The lookup must also have left handoff_inflight, or its
    // remaining work would still be waiting on the event loop when the test ends.
    ASSERT_TRUE(test::wait_until(
        [&] { return !service.requests().empty() && calls.lookups().handoff_inflight.get().empty(); }));
    ASSERT_EQ(service.requests().size(), 1u) << "the entries carry their own contacts";
    EXPECT_EQ(service.requests()[0].path, "/v1/quendal/handoff");
    EXPECT_EQ(service.requests()[0].query_item("ext_tracking_id"), "ext-1");
}

TEST_F(CallsListTest, AnEmptyListChangesNothing)
{
    list({});
    EXPECT_TRUE(shell.operations.empty());
    EXPECT_TRUE(tracker.last_seen.empty());
}

TEST_F(CallsListTest, StatesAreDerivedAcrossLists)
{
    // The first list makes the popup and sends nothing. The two active entries with a held
    // sub-status give one "held" between them, and the four entries after those add one "resumed"
    // and one "held": seven lists, three events.
    list({entry(1, "ringing")});
    list({entry(1, "active", "HELD")});
    list({entry(1, "active", "held")});
    list({entry(1, "Answered")});
    list({entry(1, "ANSWERED", "on hold")});
    list({entry(1, "held")});
    list({entry(1, "answered", "held")});

    EXPECT_EQ(statuses_sent("popup-1"), (std::vector<std::string>{"held", "resumed", "held"}));
    EXPECT_EQ(calls.call_states().at("1"), "held");
    EXPECT_EQ(tracker.last_states.at("1"), "held");
    // The gap before the arrow is an empty previous state: the ringing entry left none behind.
    EXPECT_TRUE(logged("STATE: call=1  -> held (emit held)"));
    EXPECT_TRUE(logged("STATE: call=1 held -> answered (emit resumed)"));
}

TEST_F(CallsListTest, AnsweredThenHeldIsHeld)
{
    list({entry(1)});
    list({entry(1, "answered")});
    // The status is still "answered" here, so the sub-status has to win for the call to count as
    // held.
    list({entry(1, "answered", "held")});
    EXPECT_EQ(statuses_sent("popup-1"), (std::vector<std::string>{"answered", "held"}));
    EXPECT_EQ(calls.call_states().at("1"), "held");
}

TEST_F(CallsListTest, ContactsReachTheOpenPopupWithEveryList)
{
    auto with_contacts = entry(1);
    with_contacts["integration"] = json::array({{{"id", "c1"}}});
    // The new popup receives its contacts inside the page data, so nothing is pending. The two
    // later lists find the popup open and send one update each, which makes two events from three
    // lists.
    list({with_contacts});
    EXPECT_FALSE(logged("integration data pending"));
    list({with_contacts});
    list({with_contacts});
    std::size_t updates = 0;
    for (const auto& e : shell.emitted)
        if (e.event == "integration-update") {
            ++updates;
            EXPECT_EQ(e.label, "popup-1");
            // The event names the call by the string "1", although the list carries the id as a
            // number.
            EXPECT_EQ(e.payload, (json{{"call_id", "1"},
                                       {"integration", with_contacts["integration"]},
                                       {"default_links", json::array()}}));
        }
    EXPECT_EQ(updates, 2u);
    EXPECT_TRUE(calls.lookups().pending_integration.get().empty());
}

TEST_F(CallsListTest, ASynthesizedListConfirmsNoCall)
{
    auto synthesized = entry(2);
    synthesized["_source"] = "ws_synthesized";
    auto other_case = entry(3);
    other_case["_source"] = "WS_SYNTHESIZED";
    // One marked entry is enough to make the whole list unconfirmed: call 1 has no mark, yet it is
    // not recorded as seen either. Both calls still get their popups.
    list({entry(1), synthesized});
    EXPECT_TRUE(calls.poll_seen_calls().empty());
    EXPECT_TRUE(shell.has_window("popup-1"));
    EXPECT_TRUE(shell.has_window("popup-2"));
    // The mark is compared with its exact case, so this list counts as an ordinary one and
    // confirms call 3.
    list({other_case});
    EXPECT_EQ(calls.poll_seen_calls(), std::set<std::string>{"3"});
}

TEST(CallsListReadTest, KeepsTheObjectEntriesReadAndCountsEveryItem)
{
    auto synthesized = entry(2, "answered", "held");
    synthesized["_source"] = "ws_synthesized";
    synthesized["integration"] = json::array({{{"id", "c1"}}});
    // The number, the text and the null are dropped from entries but still counted in listed,
    // hence 5 against 2.
    const CallsList list = read_calls_list({entry(1), 5, "text", nullptr, synthesized});
    EXPECT_EQ(list.listed, 5u);
    EXPECT_TRUE(list.synthesized);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].object, entry(1)) << "a new popup gets the entry as it came";
    EXPECT_EQ(list.entries[0].id, 1);
    EXPECT_EQ(list.entries[0].tracking_id, "ext-1");
    EXPECT_FALSE(list.entries[0].contacts);
    EXPECT_FALSE(list.entries[0].state);
    EXPECT_EQ(list.entries[1].state, "held");
    EXPECT_EQ(list.entries[1].contacts, json::array({{{"id", "c1"}}}));
    EXPECT_FALSE(read_calls_list({entry(1)}).synthesized);
}

TEST_F(CallsListTest, CallsOfAnOpenConversationAreLeftToTheLifecycleFrames)
{
    // entry(1) carries the tracking id "ext-1", which ties it to this conversation and makes the
    // list pass over it.
    calls.open_conversation("ext-1");
    list({entry(1, "answered")});
    EXPECT_TRUE(shell.operations.empty());
    EXPECT_TRUE(tracker.last_seen.empty());
    EXPECT_TRUE(tracker.ext_to_call.empty());
    EXPECT_TRUE(calls.poll_seen_calls().empty());
}

TEST_F(CallsListTest, FilteredAndDismissedCallsGetNothing)
{
    auto internal = entry(1);
    internal.erase("remote_number");  // counts as the internal number "?"
    list({internal});
    EXPECT_FALSE(shell.has_window("popup-1"));
    EXPECT_EQ(calls.poll_seen_calls(), std::set<std::string>{"1"}) << "still confirmed by the list";
    EXPECT_FALSE(tracker.last_seen.contains("1"));

    list({entry(2)});
    dismiss_all({"2"});
    // Forgets the events recorded so far, so the check below covers the list that follows the
    // dismissal and nothing earlier.
    shell.emitted.clear();
    list({entry(2, "answered")});
    EXPECT_TRUE(shell.emitted.empty());
}

TEST_F(CallsListTest, ADismissedCallStillListedStaysDismissedPastTheHardLimit)
{
    list({entry(2)});
    ASSERT_TRUE(shell.has_window("popup-2"));
    // The user dismissed it: the page closes its own window.
    dismiss_all({"2"});
    (void)shell.close("popup-2");

    // The service keeps listing the call for two hours, polled every 30 s.
    for (int i = 0; i < 240; ++i) {
        // 240 steps of 30 s make 7200 s. Listing before sweeping matters: the list renews
        // last_seen even for a dismissed call, so the sweep finds an age of 0 s instead of one
        // that keeps growing.
        clock.advance(30s);
        list({entry(2)});
        sweep({entry(2)});
    }
    EXPECT_EQ(calls.dismissed_calls(), std::vector<std::string>{"2"});
    EXPECT_FALSE(shell.has_window("popup-2")) << "a dismissed call never pops again while listed";
    EXPECT_EQ(tracker.last_seen.at("2"), clock.unix_seconds());

    // Once the list drops it, the rules forget it as for any ended call.
    for (int i = 0; i < 200; ++i) {
        // 200 steps of 30 s leave the call unlisted for 6000 s, long enough for the sweep to drop
        // both its last-seen time and its dismissal.
        clock.advance(30s);
        list({});
        sweep({});
    }
    EXPECT_FALSE(tracker.last_seen.contains("2"));
    EXPECT_TRUE(calls.dismissed_calls().empty());
}

TEST_F(CallsListTest, AFilteredCallIsNotKeptFreshLikeADismissedOne)
{
    auto outgoing = entry(4);
    outgoing["direction"] = "outgoing";
    settings({{"show_outgoing", false}, {"wrap_up_seconds", 0}});
    list({outgoing});
    EXPECT_FALSE(tracker.last_seen.contains("4"));
}

TEST_F(CallsListTest, ALaterListWithoutTheCallClosesItByTheRules)
{
    // The standby window is taken by the first new call and replaced at once, so call 1 gets pool
    // window 0, call 2 gets 1, and 2 is left waiting.
    ASSERT_TRUE(spawn_standby_popup(app()));
    list({entry(1), entry(2)});
    sweep({entry(1), entry(2)});
    const std::string first = popup_label_for(calls, "1");
    const std::string second = popup_label_for(calls, "2");
    EXPECT_EQ(first, "popup-pool-0");
    EXPECT_EQ(second, "popup-pool-1") << "the refilled standby";
    ASSERT_EQ(open_popups(), 2u);
    EXPECT_DOUBLE_EQ(shell.windows.at(second).position.y, 524);

    // Call 1 is gone from the service's list; both were confirmed by a list, so 60 s is the limit.
    clock.advance(60s);
    list({entry(2)});
    sweep({entry(2)});
    EXPECT_TRUE(shell.has_window(first)) << "60 s is not yet over the limit";
    // The limit is exceeded at 61 s, not reached at 60 s. Call 2 was listed again in both rounds
    // and stays open.
    clock.advance(1s);
    list({entry(2)});
    sweep({entry(2)});
    EXPECT_FALSE(shell.has_window(first));
    EXPECT_TRUE(logged("POPUP CLOSE: call_id=1 (ended 61s ago)"));
    // With the pool window gone, the label falls back to the one made from the call's id.
    EXPECT_EQ(popup_label_for(calls, "1"), "popup-1");
    EXPECT_FALSE(tracker.ext_to_call.contains("ext-1"));
    EXPECT_DOUBLE_EQ(shell.windows.at(second).position.y, 776) << "the remaining popup moved into slot 0";
    EXPECT_EQ(calls.standby_popup(), "popup-pool-2");
}

}  // namespace
}  // namespace quendal
