/*
 * Checks the two lookups made for an incoming call: contact data from the integration and the
 * hand-off note left by an agent. A lookup marks its call as in flight, asks the fake service,
 * stores the result in a buffer under the call id and sends it to the call's popup window as an
 * event. Tests start a lookup and then wait for the in-flight set to become empty, or for the
 * event, before they look at buffers, events and the log. A buffered entry or a running lookup for
 * the same call prevents a second integration request. Pauses between hand-off requests run on the
 * fixture's clock, which the test advances itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calldata/lookups.h"
#include "tests/support/app_fixture.h"
#include "tests/support/program.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::wait_until;

class LookupTest : public ::testing::Test {
protected:
    // An integration answer is kept only if the call's popup window exists when it arrives, so the
    // tests need an open one by default.
    void SetUp() override
    {
        // The popup of call 42 is open.
        ASSERT_TRUE(f.shell.create_window({.label = "popup-42", .page = "popup.html"}));
    }

    std::string log() const { return test::read_file(f.data_dir.path() + "/quendal.log"); }

    // Declared first because `target` takes the address of its buffers and `service` refers into
    // it.
    test::AppFixture f;
    // The fixture's buffers, and the popup windows' labels as a new call has them; a test of a taken
    // standby replaces them.
    LookupTarget target{.buffers = &f.calls.lookups(),
                        .popup_label = [](const std::string& call_id) { return "popup-" + call_id; }};
    test::FakeService& service = f.service;
};

// A number as the call delivers it, and what becomes of it in the request.
struct NumberCase {
    std::string number;
    std::optional<std::string> sent;  // the query value as the service sees it, or none: no request
    friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.number; }
};

class IntegrationNumberTest : public LookupTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(IntegrationNumberTest, StripsPrefixesAndCountsDigits)
{
    service.on("GET", "/v1/quendal/integration", Reply::json(200, R"({"contacts":[]})"));
    spawn_integration_lookup(f.app, "42", GetParam().number, "tok", target);
    // A number that is too short ends the lookup inside the call itself, so there is nothing to
    // wait for: no in-flight mark and no log line.
    if (!GetParam().sent) {
        EXPECT_TRUE(f.calls.lookups().integration_inflight.get().empty());
        EXPECT_EQ(log(), "");
        return;
    }
    ASSERT_TRUE(wait_until([&] { return f.calls.lookups().integration_inflight.get().empty(); }));
    ASSERT_EQ(service.requests().size(), 1u);
    // The query is compared in its encoded form. The plus sign must travel as %2B, since a bare
    // one is commonly read as a space.
    EXPECT_EQ(service.requests()[0].query, "number=" + QByteArray::fromStdString(*GetParam().sent));
    EXPECT_EQ(service.requests()[0].header("authorization"), "Bearer tok");
}

// "555-12-3" and "55 51 23 - -" both have six digits and are dropped, however long the text; "call
// me at 555-1-2-3-4" has seven and is sent with its words. Upper-case "TEL:" is not recognised as
// a prefix and stays.
INSTANTIATE_TEST_SUITE_P(Numbers, IntegrationNumberTest,
                         ::testing::Values(NumberCase{"tel://tel:+1 555 123 4567", "%2B1%20555%20123%204567"},
                                           NumberCase{"tel://tel://5551234", "5551234"},
                                           NumberCase{"TEL:5551234", "TEL%3A5551234"},
                                           NumberCase{"555-12-3", std::nullopt},
                                           NumberCase{"55 51 23 - -", std::nullopt},
                                           NumberCase{"call me at 555-1-2-3-4", "call%20me%20at%20555-1-2-3-4"},
                                           NumberCase{"", std::nullopt}));

// An answer goes to both the buffer and the popup, so a popup that missed the event can still read
// the same data.
TEST_F(LookupTest, BuffersThenSendsAnAnswerWithContacts)
{
    service.on("GET", "/v1/quendal/integration",
               Reply::json(200, R"({"contacts":[{"id":"c1","fields":[]}],"default_links":[],"x":1})"));
    spawn_integration_lookup(f.app, "42", "5551234567", "tok", target);
    ASSERT_TRUE(wait_until([&] { return f.calls.lookups().integration_inflight.get().empty(); }));

    const std::string buffered = get_pending_integration(f.calls.lookups(), "42");
    // The answer is rebuilt, not passed through: `contacts` becomes `integration`, the call id is
    // added and the unknown key `x` is left out. The keys come out in alphabetical order, which
    // makes the exact text comparable.
    EXPECT_EQ(buffered, R"({"call_id":"42","default_links":[],"integration":[{"fields":[],"id":"c1"}]})");
    EXPECT_EQ(get_pending_integration(f.calls.lookups(), "42"), buffered) << "reading leaves the entry";
    ASSERT_EQ(f.shell.emitted.size(), 1u);
    EXPECT_EQ(f.shell.emitted[0].label, "popup-42");
    EXPECT_EQ(f.shell.emitted[0].event, "integration-update");
    EXPECT_EQ(f.shell.emitted[0].payload.dump(), buffered);
    EXPECT_THAT(log(),
                ::testing::HasSubstr("INTEGRATION LOOKUP: emit to label=popup-42 (call_id=42 contacts=1) [buffered]"));

    // The buffered entry answers for this call, so the second start returns at once and the
    // service still has one request.
    spawn_integration_lookup(f.app, "42", "5551234567", "tok", target);
    EXPECT_THAT(log(), ::testing::HasSubstr("INTEGRATION LOOKUP: already have data for call_id=42, skipping refetch"));
    EXPECT_EQ(service.requests().size(), 1u);
}

// One reply of the service, a part of the log line it must cause, and whether it ends in the
// buffer.
struct AnswerCase {
    const char* name;
    Reply reply;
    const char* log_line;
    bool buffered;
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class IntegrationAnswerTest : public LookupTest, public ::testing::WithParamInterface<AnswerCase> {};

// Buffer and event go together: a reply that is not buffered sends nothing to the popup either.
TEST_P(IntegrationAnswerTest, LogsAndBuffersByTheAnswer)
{
    service.on("GET", "/v1/quendal/integration", GetParam().reply);
    spawn_integration_lookup(f.app, "42", "+15551234567", "tok", target);
    // Longer than the six seconds of slow_reply, so the TimeLimit case ends by the lookup's own
    // limit and not by this wait.
    ASSERT_TRUE(wait_until([&] { return f.calls.lookups().integration_inflight.get().empty(); }, 10s));
    EXPECT_THAT(log(), ::testing::HasSubstr(GetParam().log_line));
    EXPECT_EQ(!get_pending_integration(f.calls.lookups(), "42").empty(), GetParam().buffered);
    EXPECT_EQ(f.shell.emitted.size(), GetParam().buffered ? 1u : 0u);
}

// A good answer that comes too late: its contact would be buffered if the lookup waited the six
// seconds for it.
Reply slow_reply()
{
    Reply r = Reply::json(200, R"({"contacts":[{"id":"late"}]})");
    r.delay = 6s;
    return r;
}

// An answer is empty only when it has neither contacts nor links; links alone are enough, with
// missing or null contacts counted as 0. A JSON value that is not an object is treated as empty
// too, not as an error. A 204 passes the status check and then fails to parse, since no text is
// not JSON.
INSTANTIATE_TEST_SUITE_P(
    Answers, IntegrationAnswerTest,
    ::testing::Values(
        AnswerCase{"EmptyArrays", Reply::json(200, R"({"contacts":[],"default_links":[]})"),
                   "INTEGRATION LOOKUP: empty (call_id=42 phone=+15551234567)", false},
        AnswerCase{"EmptyObject", Reply::json(200, "{}"), "INTEGRATION LOOKUP: empty (call_id=42", false},
        AnswerCase{"JsonArray", Reply::json(200, "[1,2]"), "INTEGRATION LOOKUP: empty (call_id=42", false},
        AnswerCase{"LinksOnly", Reply::json(200, R"({"default_links":[{"name":"CRM","url":"https://crm"}]})"),
                   "(call_id=42 contacts=0) [buffered]", true},
        AnswerCase{"NullContactsWithLinks", Reply::json(200, R"({"contacts":null,"default_links":[{"name":"CRM"}]})"),
                   "(call_id=42 contacts=0) [buffered]", true},
        AnswerCase{"NoContentIsAParseError", Reply::json(204, ""), "INTEGRATION LOOKUP: parse error", false},
        AnswerCase{"Unauthorized", Reply::json(401, "{}"), "INTEGRATION LOOKUP: HTTP 401 (call_id=42)", false},
        AnswerCase{"TimeLimit", slow_reply(), "INTEGRATION LOOKUP: error operation timed out (call_id=42)", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The request is still made; the missing window matters only when the answer arrives, which then
// leaves no buffer entry, no event and no log line.
TEST_F(LookupTest, AnAnswerForAClosedPopupIsDroppedSilently)
{
    service.on("GET", "/v1/quendal/integration", Reply::json(200, R"({"contacts":[{"id":"c1"}]})"));
    f.shell.user_closes("popup-42");
    spawn_integration_lookup(f.app, "42", "5551234567", "tok", target);
    // The mark is set within the call, before the request has been answered. The other tests can
    // therefore wait for an empty set without mistaking the start for the end.
    EXPECT_TRUE(f.calls.lookups().integration_inflight.get().contains("42"));
    ASSERT_TRUE(wait_until([&] { return f.calls.lookups().integration_inflight.get().empty(); }));
    EXPECT_EQ(get_pending_integration(f.calls.lookups(), "42"), "");
    EXPECT_TRUE(f.shell.emitted.empty());
    EXPECT_THAT(log(), ::testing::Not(::testing::HasSubstr("INTEGRATION LOOKUP")));
}

TEST_F(LookupTest, ASecondStartWhileInFlightIsADedupHit)
{
    Reply slow = Reply::json(200, R"({"contacts":[{"id":"c1"}]})");
    // Holds the answer back so that the first lookup is still open when the second starts.
    slow.delay = 300ms;
    service.on("GET", "/v1/quendal/integration", slow);
    spawn_integration_lookup(f.app, "42", "5551234567", "tok", target);
    spawn_integration_lookup(f.app, "42", "5551234567", "tok", target);
    EXPECT_THAT(log(),
                ::testing::HasSubstr("INTEGRATION LOOKUP: dedup hit for call_id=42, skipping (already in flight)"));
    ASSERT_TRUE(wait_until([&] { return f.calls.lookups().integration_inflight.get().empty(); }));
    EXPECT_EQ(service.requests().size(), 1u);
}

// A refresh has to empty the buffer first, because a plain lookup skips a call that already has
// data.
TEST_F(LookupTest, RefreshDropsTheBufferAndAsksAgain)
{
    service.on("GET", "/v1/quendal/integration", Reply::json(200, R"({"contacts":[{"id":"new"}]})"));
    // An old entry without contacts, which the new answer must replace.
    f.calls.lookups().pending_integration.with([](auto& b) { b["42"] = nlohmann::json{{"call_id", "42"}}; });

    // No token is passed here: the refresh takes it from the session, which is why signing out
    // below makes it abort.
    refresh_integration(f.app, "42", "5551234567", target);
    ASSERT_TRUE(wait_until([&] { return !f.shell.emitted.empty(); }));
    EXPECT_THAT(get_pending_integration(f.calls.lookups(), "42"), ::testing::HasSubstr(R"("id":"new")"));
    EXPECT_THAT(log(), ::testing::HasSubstr("REFRESH_INTEGRATION: call_id=42 phone=5551234567"));

    f.sign_out();
    refresh_integration(f.app, "42", "5551234567", target);
    // The entry is dropped before the session is checked, so an aborted refresh leaves the call
    // without data.
    EXPECT_EQ(get_pending_integration(f.calls.lookups(), "42"), "");
    EXPECT_THAT(log(), ::testing::HasSubstr("REFRESH_INTEGRATION: no session, aborting"));
}

// The hand-off note: asked again every 1.5 s while the agent is still writing it, four times at most.
TEST_F(LookupTest, APendingNoteIsAskedForFourTimesThenBuffered)
{
    int answers = 0;
    service.on("GET", "/v1/quendal/handoff", [&](const test::RecordedRequest&) {
        ++answers;
        return Reply::json(200, R"({"data":{"via_agent":true,"pending":true,"summary":"s"}})");
    });
    spawn_handoff_lookup(f.app, "42", "conv-1", "", "tok", target);
    for (int pause = 1; pause <= 3; ++pause) {
        // The lookup must already be sleeping on the clock before the time is advanced; an earlier
        // step would not count towards its pause.
        ASSERT_TRUE(wait_until([&] { return f.clock.sleepers() == 1; })) << "pause " << pause;
        EXPECT_EQ(answers, pause);
        EXPECT_TRUE(f.shell.emitted.empty());
        // One millisecond short of the pause the sleeper is still there; the next step completes
        // the 1500 ms and wakes it.
        f.clock.advance(1499ms);
        EXPECT_EQ(f.clock.sleepers(), 1u);
        f.clock.advance(1ms);
    }
    ASSERT_TRUE(wait_until([&] { return f.calls.lookups().handoff_inflight.get().empty(); }));
    EXPECT_EQ(answers, 4);
    // An unknown number is sent as an empty value; the parameter itself stays in the query.
    EXPECT_EQ(service.requests().back().query, "ext_tracking_id=conv-1&remote_number=");
    // The three earlier answers stayed silent, so the popup gets a single update.
    ASSERT_EQ(f.shell.emitted.size(), 1u);
    EXPECT_EQ(f.shell.emitted[0].event, "handoff-update");
    EXPECT_EQ(get_pending_handoff(f.calls.lookups(), "42"),
              R"({"call_id":"42","handoff":{"pending":true,"summary":"s","via_agent":true}})");
    EXPECT_THAT(log(), ::testing::HasSubstr("HANDOFF LOOKUP: via agent (call_id=42 pending=true tries=4) [buffered]"));
}

// A body of the hand-off answer, and whether it counts as a note from an agent.
struct NoteCase {
    const char* name;
    const char* body;
    bool via_agent;
    friend void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }
};

class HandoffNoteTest : public LookupTest, public ::testing::WithParamInterface<NoteCase> {};

// A note that did not come through an agent is logged but neither buffered nor asked for again.
TEST_P(HandoffNoteTest, TakesOnlyNotesThatCameThroughTheAgent)
{
    service.on("GET", "/v1/quendal/handoff", Reply::json(200, GetParam().body));
    spawn_handoff_lookup(f.app, "42", "conv-1", "+1 555", "tok", target);
    ASSERT_TRUE(wait_until([&] { return f.calls.lookups().handoff_inflight.get().empty(); }));
    EXPECT_EQ(service.requests().back().query, "ext_tracking_id=conv-1&remote_number=%2B1%20555");
    if (GetParam().via_agent) {
        EXPECT_THAT(log(), ::testing::HasSubstr("HANDOFF LOOKUP: via agent (call_id=42 pending=false tries=1)"));
        EXPECT_NE(get_pending_handoff(f.calls.lookups(), "42"), "");
    } else {
        EXPECT_THAT(log(), ::testing::HasSubstr("HANDOFF LOOKUP: not via an agent (call_id=42)"));
        EXPECT_EQ(get_pending_handoff(f.calls.lookups(), "42"), "");
    }
}

// If the answer has a `data` key, only its value is read: with null there, the `via_agent` beside
// it is ignored. `via_agent` must be the JSON value true, not "true" or 1. `pending` is just as
// strict, so "true" as text means not pending and the lookup ends after one try.
INSTANTIATE_TEST_SUITE_P(Notes, HandoffNoteTest,
                         ::testing::Values(NoteCase{"InData", R"({"data":{"via_agent":true,"pending":false}})", true},
                                           NoteCase{"Bare", R"({"via_agent":true})", true},
                                           NoteCase{"NullData", R"({"data":null,"via_agent":true})", false},
                                           NoteCase{"TextTrue", R"({"via_agent":"true"})", false},
                                           NoteCase{"NumberOne", R"({"via_agent":1})", false},
                                           NoteCase{"PendingAsText", R"({"via_agent":true,"pending":"true"})", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike contact data, the note is kept without a window; only the event is left out.
TEST_F(LookupTest, ANoteForAClosedPopupIsStillBuffered)
{
    service.on("GET", "/v1/quendal/handoff", Reply::json(200, R"({"via_agent":true})"));
    f.shell.user_closes("popup-42");
    spawn_handoff_lookup(f.app, "42", "conv-1", "5551234", "tok", target);
    ASSERT_TRUE(wait_until([&] { return f.calls.lookups().handoff_inflight.get().empty(); }));
    EXPECT_NE(get_pending_handoff(f.calls.lookups(), "42"), "");
    EXPECT_TRUE(f.shell.emitted.empty());
}

// Both values are required. The check comes before the in-flight mark, so a later start with full
// data is not taken for a duplicate.
TEST_F(LookupTest, WithoutATrackingIdOrTokenNothingIsAsked)
{
    spawn_handoff_lookup(f.app, "42", "", "5551234", "tok", target);
    spawn_handoff_lookup(f.app, "42", "conv-1", "5551234", "", target);
    EXPECT_TRUE(f.calls.lookups().handoff_inflight.get().empty());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(log(), "");
}

// A call may be shown in a window whose label does not contain its id, so the lookups must ask
// `popup_label` instead of building the name themselves.
TEST_F(LookupTest, BothLookupsAddressThePopupByTheLabelTheyAreGiven)
{
    service.on("GET", "/v1/quendal/integration", Reply::json(200, R"({"contacts":[{"id":"c1"}]})"));
    service.on("GET", "/v1/quendal/handoff", Reply::json(200, R"({"via_agent":true})"));
    // The window must exist under this label, or the integration answer would be dropped. The
    // popup-42 window stays open beside it, so an event sent by call id would show up with the
    // wrong label.
    ASSERT_TRUE(f.shell.create_window({.label = "popup-pool-0", .page = "popup.html"}));
    target.popup_label = [](const std::string&) { return std::string("popup-pool-0"); };

    spawn_integration_lookup(f.app, "42", "5551234567", "tok", target);
    spawn_handoff_lookup(f.app, "42", "conv-1", "5551234567", "tok", target);
    // The two answers may arrive in either order, so the test waits for both and checks the label
    // alone.
    ASSERT_TRUE(wait_until([&] { return f.shell.emitted.size() == 2; }));
    for (const auto& sent : f.shell.emitted)
        EXPECT_EQ(sent.label, "popup-pool-0") << sent.event;
}

// Entries are placed directly, without running a lookup, to test the clearing alone.
TEST_F(LookupTest, ForgettingACallDropsItsBuffers)
{
    f.calls.lookups().pending_integration.with([](auto& b) { b["42"] = nlohmann::json::object(); });
    f.calls.lookups().pending_handoff.with([](auto& b) { b["42"] = nlohmann::json::object(); });
    // A mark left behind would make a later hand-off lookup for the same id look like a duplicate.
    f.calls.lookups().handoff_inflight.with([](auto& s) { s.insert("42"); });
    forget_call_lookups(f.calls.lookups(), "42");
    // An empty string is how the getters say that there is no entry; the empty objects stored
    // above would have come back as "{}".
    EXPECT_EQ(get_pending_integration(f.calls.lookups(), "42"), "");
    EXPECT_EQ(get_pending_handoff(f.calls.lookups(), "42"), "");
    EXPECT_TRUE(f.calls.lookups().handoff_inflight.get().empty());
}

}  // namespace
}  // namespace quendal
