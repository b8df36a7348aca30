#include <gtest/gtest.h>

#include <set>

#include <QUrl>
#include <QUrlQuery>

#include "calls/call_record.h"
#include "calls/lifecycle.h"
#include "calls/popup_windows.h"
#include "tests/support/call_road_fixture.h"
#include "tests/support/program.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;

class LifecycleTest : public test::CallRoadTest {
protected:
    LifecycleTest() { settings({{"show_internal", false}, {"wrap_up_seconds", 0}}); }

    void frame(const std::string& action, const nlohmann::json& payload = nlohmann::json::object(),
               nlohmann::json popup_id = 42, const std::string& conversation = "conv-1")
    {
        nlohmann::json f{{"event", "lifecycle"},
                         {"action", action},
                         {"conversation_id", conversation},
                         {"seq", 3},
                         {"payload", payload}};
        if (!popup_id.is_null())
            f["popup_id"] = popup_id;
        handle_lifecycle_frame(app(), f, tracker, token);
    }

    // No lookups unless a test is about them: they would outlive the test on the event loop.
    std::string token;

    static nlohmann::json ringing()
    {
        return {{"state", "ringing"},         {"direction", "incoming"},
                {"remote_party_name", "Ann"}, {"remote_party_address", "5551234567"},
                {"primary_call_id", "xsi-1"}, {"started_at_ms", 1779199387123}};
    }

    std::vector<test::RecordingShell::Emitted> state_events() const
    {
        std::vector<test::RecordingShell::Emitted> out;
        for (const auto& e : shell.emitted)
            if (e.event == "call-state-update")
                out.push_back(e);
        return out;
    }
};

TEST_F(LifecycleTest, AnOpenFrameShowsTheCallInTheStandby)
{
    ASSERT_TRUE(spawn_standby_popup(app()));
    frame("open", ringing());

    EXPECT_TRUE(logged("LIFECYCLE: action=open conv=conv-1 seq=3 popup_id=42"));
    EXPECT_TRUE(logged("LIFECYCLE OPEN: creating popup conv=conv-1 popup_id=42"));
    EXPECT_EQ(popup_label_for(calls, "42"), "popup-pool-0");
    EXPECT_EQ(open_popups(), 1u);
    const auto record =
        nlohmann::json::parse(QUrlQuery(QUrl(QString::fromStdString(shell.windows.at("popup-pool-0").page)))
                                  .queryItemValue("data", QUrl::FullyDecoded)
                                  .toStdString());
    EXPECT_EQ(record["id"], 42);
    EXPECT_EQ(record["ext_tracking_id"], "conv-1");
    EXPECT_EQ(record["xsi_call_id"], "xsi-1");
    EXPECT_EQ(record["remote_name"], "Ann");
    EXPECT_EQ(record["start_time"], "2026-05-19T14:03:07.123Z");
    EXPECT_EQ(record["segments"], nlohmann::json::parse(R"([{"status":"ringing","sub_status":""}])"));
    EXPECT_EQ(record["_source"], "lifecycle");

    EXPECT_TRUE(calls.lifecycle_open().contains("conv-1"));
    EXPECT_EQ(tracker.last_seen.at("42"), clock.unix_seconds());
    EXPECT_EQ(tracker.ext_to_call.at("conv-1"), "42");
    EXPECT_EQ(tracker.last_party.at("42"), (std::pair<std::string, std::string>{"Ann", "5551234567"}));
    EXPECT_TRUE(state_events().empty()) << "the page starts from the record";
    EXPECT_TRUE(calls.call_states().empty());
}

TEST_F(LifecycleTest, ANewPopupStartsTheLookups)
{
    token = "tok";
    frame("open", ringing());
    auto outgoing = ringing();
    outgoing["direction"] = "outgoing";
    outgoing["remote_party_address"] = "tel:5550001111";
    frame("open", outgoing, 43, "conv-2");
    // Lookups run until the service answers; wait for both to end.
    ASSERT_TRUE(test::wait_until([&] {
        return service.requests().size() == 3 && calls.lookups().integration_inflight.get().empty() &&
               calls.lookups().handoff_inflight.get().empty();
    })) << service.requests().size();

    std::multiset<std::string> asked;
    for (const auto& r : service.requests())
        asked.insert(r.path.toStdString() + "?" + r.query.toStdString());
    EXPECT_EQ(asked, (std::multiset<std::string>{
                         "/v1/quendal/integration?number=5551234567", "/v1/quendal/integration?number=5550001111",
                         "/v1/quendal/handoff?ext_tracking_id=conv-1&remote_number=5551234567"}))
        << "an outgoing call gets no hand-off lookup";
    for (const auto& r : service.requests())
        EXPECT_EQ(r.header("authorization"), "Bearer tok");
}

TEST_F(LifecycleTest, UpdatesGoToThatPopupAsStateEvents)
{
    ASSERT_TRUE(spawn_standby_popup(app()));
    frame("open", ringing());
    auto answered = ringing();
    answered["state"] = "answered";
    answered["answered"] = true;
    frame("update", answered);
    auto held = answered;
    held["state"] = "Held";  // not "held": acts as ringing
    frame("update", held);

    const auto events = state_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].label, "popup-pool-0");
    EXPECT_EQ(events[0].payload, (nlohmann::json{{"status", "answered"}, {"call_id", "42"}, {"xsi_call_id", "xsi-1"}}));
    EXPECT_EQ(events[1].payload["status"], "ringing");
    EXPECT_EQ(calls.call_states().at("42"), "ringing");
    EXPECT_EQ(open_popups(), 1u) << "an update makes no second popup";
}

TEST_F(LifecycleTest, APartyChangeIsAnnouncedOnce)
{
    frame("open", ringing());
    calls.lookups().pending_integration.set({{"42", nlohmann::json::object()}});
    auto transferred = ringing();
    transferred["remote_party_name"] = "Bob";
    transferred["remote_party_address"] = "5559876543";
    frame("update", transferred);
    frame("update", transferred);
    frame("update", nlohmann::json::object());  // no party at all: a change to an empty one

    const auto events = state_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload["remote_name"], "Bob");
    EXPECT_EQ(events[0].payload["remote_number"], "5559876543");
    EXPECT_FALSE(events[1].payload.contains("remote_name"));
    EXPECT_EQ(events[2].payload["remote_name"], "");
    EXPECT_FALSE(events[2].payload.contains("xsi_call_id"));
    EXPECT_TRUE(logged("LIFECYCLE PARTY: popup_id=42 now Bob <5559876543>"));
    EXPECT_TRUE(logged("LIFECYCLE PARTY: popup_id=42 now  <>"));
    EXPECT_TRUE(calls.lookups().pending_integration.get().empty()) << "the old party's contacts are dropped";
}

TEST_F(LifecycleTest, AFirstUpdateForAnotherRoadsPopupStoresThePartySilently)
{
    ASSERT_TRUE(create_call_popup(app(), R"({"id":42})", "42"));
    frame("update", ringing());
    ASSERT_EQ(state_events().size(), 1u);
    EXPECT_FALSE(state_events()[0].payload.contains("remote_name"));
    EXPECT_EQ(tracker.last_party.at("42").first, "Ann");
}

// How a close frame ends the popup, by the wrap-up setting: 0 (or a value that is not a whole number)
// at once, a number of seconds that much later, -1 never.
struct WrapUpCase {
    const char* name;
    nlohmann::json wrap_up_seconds;
    std::int64_t recorded;                                  // tracker.wrap_up_seconds after the close
    std::int64_t clamped;                                   // tracker.wrap_up_clamped after the close
    std::optional<std::chrono::milliseconds> closes_after;  // nothing: the popup stays
};

class LifecycleCloseTest : public LifecycleTest, public ::testing::WithParamInterface<WrapUpCase> {};

TEST_P(LifecycleCloseTest, ClosesThePopupByTheWrapUpSetting)
{
    const auto& c = GetParam();
    settings({{"show_internal", false}, {"wrap_up_seconds", c.wrap_up_seconds}});
    tracker.wrap_up_seconds = 30;  // what an earlier close left
    ASSERT_TRUE(spawn_standby_popup(app()));
    frame("open", ringing());
    const std::string label = popup_label_for(calls, "42");
    ASSERT_EQ(label, "popup-pool-0");
    dismiss_all({"42", "7", "42"});
    calls.lookups().pending_handoff.set({{"42", nlohmann::json::object()}});
    calls.lookups().handoff_inflight.set({"42"});
    frame("close");

    // Whatever the setting, the call's conversation and its hand-off are done with at once.
    EXPECT_TRUE(logged("LIFECYCLE CLOSE: conv=conv-1 popup_id=42"));
    EXPECT_EQ(calls.dismissed_calls(), std::vector<std::string>{"7"});
    EXPECT_TRUE(calls.lookups().pending_handoff.get().empty());
    EXPECT_TRUE(calls.lookups().handoff_inflight.get().empty());
    EXPECT_FALSE(calls.lifecycle_open().contains("conv-1"));
    EXPECT_TRUE(tracker.ext_to_call.contains("conv-1")) << "left for the sweep to prune";
    // The creation time stays with a popup that stays and goes with one closed at once.
    EXPECT_EQ(calls.popup_created_at().contains("42"), c.closes_after != std::chrono::milliseconds(0));
    EXPECT_EQ(tracker.wrap_up_seconds, c.recorded);
    EXPECT_EQ(tracker.wrap_up_clamped, c.clamped);

    if (!c.closes_after) {
        clock.advance(3600s);
        EXPECT_TRUE(shell.has_window(label));
        EXPECT_EQ(popup_label_for(calls, "42"), label);
        return;
    }
    EXPECT_FALSE(tracker.last_seen.contains("42")) << "the sweep no longer sees the call";
    if (*c.closes_after > 0ms) {
        clock.advance(*c.closes_after - 1ms);
        EXPECT_TRUE(shell.has_window(label));
        clock.advance(1ms);
        EXPECT_TRUE(logged("POPUP CLOSE: call_id=42 (wrap-up grace " + std::to_string(c.wrap_up_seconds.get<int>()) +
                           "s elapsed)"));
    } else {
        EXPECT_FALSE(tracker.last_party.contains("42"));
    }
    EXPECT_FALSE(shell.has_window(label));
    EXPECT_TRUE(calls.popup_labels().empty());
    EXPECT_TRUE(calls.popup_created_at().empty());
}

INSTANTIATE_TEST_SUITE_P(WrapUp, LifecycleCloseTest,
                         ::testing::Values(WrapUpCase{"None", 0, 0, 0, 0ms}, WrapUpCase{"FiveSeconds", 5, 5, 5, 5000ms},
                                           WrapUpCase{"Keep", -1, -1, 0, std::nullopt},
                                           WrapUpCase{"Unreadable", 2.5, 0, 0, 0ms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, AWrapUpCloseSparesAPopupThatMovedOn)
{
    settings({{"show_internal", false}, {"wrap_up_seconds", 5}});
    frame("open", ringing());
    frame("close");
    // The call got a new popup under another label before the grace ran out.
    calls.update("42", [](CallRecord& call) { call.popup_label = "popup-pool-9"; });
    clock.advance(5s);
    EXPECT_TRUE(shell.has_window("popup-42"));
    EXPECT_FALSE(logged("wrap-up grace"));
}

TEST_F(LifecycleTest, ACloseForACallWithoutPopupStillRestacks)
{
    ASSERT_TRUE(shell.create_window({.label = "popup-1", .position = platform::LogicalPosition{0, 0}}));
    calls.update("1", [](CallRecord& call) { call.popup_label = "popup-1"; });
    frame("close");
    EXPECT_FALSE(shell.has_operation("close popup-42"));
    EXPECT_DOUBLE_EQ(shell.windows.at("popup-1").position.y, 776);
}

struct IdCase {
    const char* name;
    nlohmann::json popup_id;
    std::string call_id;
};

class LifecycleCallIdTest : public LifecycleTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(LifecycleCallIdTest, NamesTheCallByPopupIdOrTheConversationsChecksum)
{
    frame("open", ringing(), GetParam().popup_id, "conv-1");
    EXPECT_TRUE(shell.has_window("popup-" + GetParam().call_id));
    EXPECT_TRUE(logged("popup_id=" + GetParam().call_id));
}

INSTANTIATE_TEST_SUITE_P(Ids, LifecycleCallIdTest,
                         ::testing::Values(IdCase{"negative", -5, "-5"}, IdCase{"zero", 0, "0"},
                                           IdCase{"fraction", 7.0, "3736203980"}, IdCase{"text", "7", "3736203980"},
                                           IdCase{"missing", nullptr, "3736203980"},
                                           IdCase{"above_int64", 9223372036854775808ull, "3736203980"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, FramesWithoutActionOrConversationAreDropped)
{
    handle_lifecycle_frame(app(), {{"action", "open"}, {"conversation_id", ""}, {"popup_id", 1}}, tracker, token);
    handle_lifecycle_frame(app(), {{"conversation_id", "c"}, {"popup_id", 1}}, tracker, token);
    handle_lifecycle_frame(app(), nlohmann::json::array(), tracker, token);
    EXPECT_TRUE(logged("LIFECYCLE: dropped frame missing action/conversation_id (action=open, conv=)"));
    EXPECT_TRUE(logged("LIFECYCLE: dropped frame missing action/conversation_id (action=, conv=c)"));
    EXPECT_TRUE(shell.windows.empty());
    EXPECT_TRUE(calls.lifecycle_open().empty());
}

TEST_F(LifecycleTest, ActionsMatchExactly)
{
    frame("Open", ringing());
    EXPECT_TRUE(logged("LIFECYCLE: unknown action Open conv=conv-1"));
    EXPECT_TRUE(shell.windows.empty());
    EXPECT_TRUE(tracker.last_seen.empty());
}

TEST_F(LifecycleTest, SuppressedCallsAreLoggedOnEveryFrame)
{
    settings({{"show_outgoing", false}});
    auto outgoing = ringing();
    outgoing["direction"] = "outgoing";
    frame("open", outgoing);
    clock.advance(3s);
    frame("update", outgoing);
    EXPECT_TRUE(shell.windows.empty());
    EXPECT_TRUE(logged("LIFECYCLE open: popup suppressed (dismissed or filtered by settings) conv=conv-1 popup_id=42"));
    EXPECT_TRUE(logged("LIFECYCLE update: popup suppressed"));
    EXPECT_EQ(tracker.last_seen.at("42"), clock.unix_seconds()) << "each frame still counts as a report";
}

TEST_F(LifecycleTest, AFrameWithoutPayloadBuildsAFullRecord)
{
    handle_lifecycle_frame(app(), {{"action", "open"}, {"conversation_id", "c"}, {"popup_id", 1}, {"payload", 5}},
                           tracker, token);
    settings({{"show_internal", true}});
    handle_lifecycle_frame(app(), {{"action", "open"}, {"conversation_id", "c"}, {"popup_id", 1}}, tracker, token);
    ASSERT_TRUE(shell.has_window("popup-1"));
    const auto record =
        nlohmann::json::parse(QUrlQuery(QUrl("/" + QString::fromStdString(shell.windows.at("popup-1").page)))
                                  .queryItemValue("data", QUrl::FullyDecoded)
                                  .toStdString());
    EXPECT_EQ(record["direction"], "incoming");
    EXPECT_EQ(record["remote_number"], "");
    EXPECT_EQ(record["start_time"], utc_seconds_text(clock.unix_seconds()));
    EXPECT_EQ(record["segments"][0]["status"], "ringing");
    EXPECT_EQ(record["integration"], nlohmann::json::array());
    EXPECT_EQ(record.size(), 13u);
}

}  // namespace
}  // namespace quendal
