/*
 * Follows a call's record to a popup window that was spawned ahead of the call. A test readies a
 * standby, creates a call popup on it, then either answers through standby_call_taken or moves the
 * clock to kStandbyAnswerLimit. An answer in time leaves the loaded page alone, while silence or a
 * page that does not listen ends in a navigation that carries the record in the address. Results
 * are read from the shell's recorded operations and events and from the log, so the order of steps
 * is checked as well as their outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QUrl>
#include <QUrlQuery>

#include "calls/popup_windows.h"
#include "calls/standby_delivery.h"
#include "tests/support/call_road_fixture.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;

// The apostrophe, the backslash pair and the spaces show up any change of escaping on the way,
// because the tests compare the record as text and not as parsed JSON.
constexpr char kRecord[] = R"({"id":12,"remote_name":"O'Brien \\ Co","remote_number":"5551234567"})";

class StandbyDeliveryTest : public test::CallRoadTest {
protected:
    // A standby whose page has started and waits for a call's record.
    std::string ready_standby()
    {
        const auto label = spawn_standby_popup(app());
        EXPECT_TRUE(label);
        // Must be set before the call is created: a label that does not listen for this event gets
        // a navigation at once instead of a message.
        shell.listened[*label] = {kStandbyCallEvent};
        return *label;
    }

    std::vector<test::RecordingShell::Emitted> records_to(const std::string& label) const
    {
        std::vector<test::RecordingShell::Emitted> found;
        for (const auto& e : shell.emitted)
            if (e.event == kStandbyCallEvent && e.label == label)
                found.push_back(e);
        return found;
    }

    bool navigated(const std::string& label) const { return shell.has_operation("navigate " + label); }
};

TEST_F(StandbyDeliveryTest, TheReadyPageIsHandedTheRecordAndTheWindowShownWithoutALoad)
{
    const std::string label = ready_standby();
    ASSERT_TRUE(create_call_popup(app(), kRecord, "12"));

    const auto handed = records_to(label);
    ASSERT_EQ(handed.size(), 1u) << "one message";
    EXPECT_EQ(handed[0].payload, (nlohmann::json{{"call_id", "12"}, {"data", kRecord}}))
        << "the record's text arrives unchanged";
    EXPECT_FALSE(navigated(label));
    EXPECT_TRUE(shell.windows.at(label).scripts.empty());
    EXPECT_EQ(shell.windows.at(label).page, "popup.html") << "the page stays the one already loaded";
    EXPECT_TRUE(shell.windows.at(label).visible);
    // Sized and placed before the record goes out, shown after it, placed once more.
    const std::vector<std::string> expected{"size " + label,
                                            "move " + label,
                                            "always-on-top " + label,
                                            "skip-taskbar " + label,
                                            "emit " + label + " standby-call",
                                            "show " + label,
                                            "move " + label};
    // The search asks for one unbroken run, so an extra operation between two of these steps fails
    // the test, while those of the earlier spawn may stand before it.
    EXPECT_TRUE(std::search(shell.operations.begin(), shell.operations.end(), expected.begin(), expected.end()) !=
                shell.operations.end());
    EXPECT_TRUE(logged("POPUP POOL IN PLACE: call_id=12 label=popup-pool-0 \xE2\x86\x92 record handed over"));
    EXPECT_TRUE(logged("POPUP POOL REUSE: call_id=12 label=popup-pool-0 position=(1562,776) setup_ms="));
    EXPECT_EQ(popup_label_for(calls, "12"), label);

    ASSERT_TRUE(standby_call_taken(app(), "12"));
    EXPECT_TRUE(logged("POPUP POOL IN PLACE: call_id=12 label=popup-pool-0 answered"));
    // Runs past the moment at which an unanswered page would be loaded, to show that the answer
    // has cancelled that step.
    clock.advance(kStandbyAnswerLimit + 100ms);
    EXPECT_FALSE(navigated(label)) << "an answered page is never loaded again";
    EXPECT_FALSE(logged("no answer within"));
}

TEST_F(StandbyDeliveryTest, APageThatDoesNotAnswerInTimeIsLoadedWithTheCall)
{
    const std::string label = ready_standby();
    ASSERT_TRUE(create_call_popup(app(), kRecord, "12"));
    clock.advance(kStandbyAnswerLimit - 1ms);
    EXPECT_FALSE(navigated(label));
    // The limit itself already counts as too late: nothing happens 1 ms before it, and the load
    // comes exactly on it.
    clock.advance(1ms);

    ASSERT_TRUE(navigated(label));
    const QUrl address(QString::fromStdString(shell.windows.at(label).page));
    EXPECT_EQ(address.path(), "/popup.html");
    // Decoding the query must give back the exact text, so quotes, backslashes and spaces have to
    // be percent-encoded when the address is built.
    EXPECT_EQ(QUrlQuery(address).queryItemValue("data", QUrl::FullyDecoded).toStdString(), kRecord);
    EXPECT_TRUE(logged("POPUP POOL IN PLACE: call_id=12 label=popup-pool-0 no answer within 500 ms, navigating"));
    EXPECT_TRUE(logged("POPUP POOL NAV: call_id=12 label=popup-pool-0 \xE2\x86\x92 navigate() ok"));

    // Once the page is being loaded with the call its record is no longer pending, so an answer
    // that comes now is an error and not a second delivery.
    const auto late = standby_call_taken(app(), "12");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "no record of call 12 waits for its page");
}

TEST_F(StandbyDeliveryTest, APageThatDoesNotListenIsLoadedAtOnce)
{
    ASSERT_TRUE(spawn_standby_popup(app()));  // its script has not started, or its bridge is down
    ASSERT_TRUE(create_call_popup(app(), kRecord, "12"));
    EXPECT_TRUE(records_to("popup-pool-0").empty());
    EXPECT_TRUE(navigated("popup-pool-0"));
    EXPECT_TRUE(logged("POPUP POOL IN PLACE: call_id=12 label=popup-pool-0 page not listening, navigating"));
    EXPECT_TRUE(calls.standby_deliveries().get().empty());
}

TEST_F(StandbyDeliveryTest, AStandbyServesOneCallAndTheNextCallGetsTheFreshOne)
{
    const std::string first = ready_standby();
    ASSERT_TRUE(create_call_popup(app(), R"({"id":1})", "1"));
    ASSERT_TRUE(standby_call_taken(app(), "1"));
    // The refill is not there as soon as the answer is; the clock has to move before the pool
    // names a new label.
    clock.advance(40ms);
    const auto refill = calls.standby_popup();
    ASSERT_TRUE(refill);
    ASSERT_NE(*refill, first);
    // Listening is noted for one label at a time, so the fresh window needs its own entry.
    shell.listened[*refill] = {kStandbyCallEvent};

    ASSERT_TRUE(create_call_popup(app(), R"({"id":2})", "2"));
    EXPECT_EQ(records_to(first).size(), 1u) << "the taken standby is never handed a second call";
    ASSERT_EQ(records_to(*refill).size(), 1u);
    EXPECT_EQ(records_to(*refill)[0].payload.at("call_id"), "2");
    EXPECT_EQ(popup_label_for(calls, "1"), first);
    EXPECT_EQ(popup_label_for(calls, "2"), *refill);
}

TEST_F(StandbyDeliveryTest, TheRefillWaitsForThePagesAnswer)
{
    ready_standby();
    ASSERT_TRUE(create_call_popup(app(), kRecord, "12"));
    // Far longer than the 40 ms that suffice after an answer, yet still inside the limit: what
    // holds the refill back is the missing answer, not the time.
    clock.advance(200ms);
    EXPECT_FALSE(calls.standby_popup()) << "the next standby's page would hold up the call's";
    ASSERT_TRUE(standby_call_taken(app(), "12"));
    clock.advance(40ms);
    EXPECT_EQ(calls.standby_popup(), "popup-pool-1");

    shell.listened["popup-pool-1"] = {kStandbyCallEvent};
    ASSERT_TRUE(create_call_popup(app(), kRecord, "13"));
    // Reaching the limit ends the hold just as an answer does, and the 40 ms on top give the
    // refill the same time as above.
    clock.advance(kStandbyAnswerLimit + 40ms);
    EXPECT_EQ(calls.standby_popup(), "popup-pool-2") << "a page that never answers holds it up no longer";
}

TEST_F(StandbyDeliveryTest, AnAnswerForNoHandedRecordIsRefused)
{
    const auto refused = standby_call_taken(app(), "77");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no record of call 77 waits for its page");
}

TEST_F(StandbyDeliveryTest, AWindowClosedBeforeTheLimitIsNotLoaded)
{
    const std::string label = ready_standby();
    ASSERT_TRUE(create_call_popup(app(), kRecord, "12"));
    shell.user_closes(label);
    // The deadline passes with the window gone: it must neither navigate a closed label nor leave
    // the delivery pending.
    clock.advance(kStandbyAnswerLimit);
    EXPECT_FALSE(navigated(label));
    EXPECT_FALSE(logged("no answer within"));
    EXPECT_TRUE(calls.standby_deliveries().get().empty());
}

}  // namespace
}  // namespace quendal
