/*
 * Runs the call actions that come from outside the popup and checks the request sent, what becomes
 * of the popup and the reason given on a refusal. CallVerbsTest joins a fake XSI server, a
 * recording shell and a manual clock in one AppHandle; pop() opens popups, run() waits for an
 * action, and the results are read back from the server's requests and the shell's events. Events
 * from the setup have to be cleared before an action, or they would pass for its effect. Two
 * smaller groups need no server: they read a call's ids from a popup's address and turn an outcome
 * into an exit code.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/call_verbs.h"
#include "calls/call_record.h"
#include "calls/call_registry.h"
#include "calls/popup_record.h"
#include "calls/popup_windows.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_shell.h"
#include "tests/support/xsi_peers.h"

namespace quendal {
namespace {

using test::FakeXsiCall;
using ::testing::HasSubstr;

using Outcome = std::expected<void, std::string>;

// The colon in the call id shows up as %3A in the expected request paths, so the cases also check
// that ids are escaped.
const FakeXsiCall kRinging{.call_id = "callhalf-1:0", .ext_tracking_id = "ext-A", .remote_number = "tel:+15551110001"};
const FakeXsiCall kTalking{
    .call_id = "callhalf-2:0", .ext_tracking_id = "ext-B", .remote_number = "tel:+15552220002", .state = "Active"};

// The actions from outside the popup against the fake XSI server, with the popups as the recording
// shell holds them: call 11 rings, call 12 is in progress.
class CallVerbsTest : public ::testing::Test {
protected:
    CallVerbsTest() : peers(false)
    {
        peers.sign_in();
        peers.xsi.set_calls({kRinging, kTalking});
    }

    // Builds a new handle at each call, but with pointers to the fixture's one shell and clock, so
    // windows, events and time are shared by all of them.
    AppHandle app()
    {
        AppHandle handle = peers.handle();
        handle.shell = &shell;
        handle.clock = &clock;
        return handle;
    }

    // A popup for the call, opened with its record as the lifecycle road opens it.
    std::string pop(std::int64_t id, const FakeXsiCall& xsi)
    {
        // mid(4) drops the "tel:" prefix: "tel:+15551110001" is stored as "+15551110001".
        CallData call{.id = id,
                      .ext_tracking_id = xsi.ext_tracking_id.toStdString(),
                      .xsi_call_id = xsi.call_id.toStdString(),
                      .remote_number = xsi.remote_number.mid(4).toStdString()};
        const std::string call_id = call_id_text(id);
        EXPECT_TRUE(create_call_popup(app(), serialize_call_data(call), call_id));
        // The label is taken from the registry's record, as the popup gets it on creation. The
        // record and its label are dereferenced unchecked, so this relies on the creation above
        // having worked.
        return *find_call(app(), call_id)->popup_label;
    }

    void both_calls()
    {
        // Call 12 counts as in progress only because of the "answered" update sent to its popup.
        // The server's "Active" is not enough: where a test below leaves the update out, "answer"
        // picks call 12 as a ringing one.
        ringing_label = pop(11, kRinging);
        talking_label = pop(12, kTalking);
        send_call_state_update(app(), talking_label, CallStateUpdate{.status = "answered", .call_id = "12"});
        // Drops the update just sent, so that state_sent_to() sees only what the action under test
        // sends.
        shell.emitted.clear();
    }

    Outcome run(const std::string& verb) { return QCoro::waitFor(run_call_verb(app(), verb)); }

    // The action requests the XSI server received: method, path after the user's calls, query.
    std::vector<std::string> actions() const
    {
        // Reads with GET are left out, and the user's prefix is cut off, so a hold on call 12
        // appears as "PUT callhalf-2%3A0/Hold". A query is added after "?" only when there is one.
        std::vector<std::string> out;
        const QByteArray calls = peers.xsi.user_path() + "/calls/";
        for (const auto& r : peers.xsi.requests())
            if (r.method != "GET")
                out.push_back((r.method + " " + r.path.mid(calls.size()) + (r.query.isEmpty() ? "" : "?" + r.query))
                                  .toStdString());
        return out;
    }

    std::optional<std::string> state_sent_to(const std::string& label) const
    {
        // Returns the first update recorded for the label, not the latest, so a test that runs
        // several actions cannot use it for the last state.
        for (const auto& e : shell.emitted)
            if (e.label == label && e.event == "call-state-update")
                return e.payload.value("status", "");
        return std::nullopt;
    }

    test::XsiPeers peers;
    test::RecordingShell shell;
    test::ManualClock clock;
    std::string ringing_label;
    std::string talking_label;
};

struct VerbCase {
    const char* name;
    std::string verb;
    std::string request;                     // the one action request
    std::optional<std::string> state_after;  // sent to the call's popup; none: the popup closed
    // Picks which of the two calls must be acted on; the test then checks that the other one's
    // popup is still open and got no update.
    bool on_ringing_call;
};

void PrintTo(const VerbCase& c, std::ostream* os)
{
    *os << c.name;
}

class CallVerbRequestTest : public CallVerbsTest, public ::testing::WithParamInterface<VerbCase> {};

// Each action reaches the right call with the popup button's request and then moves the popup on as
// the button would.
TEST_P(CallVerbRequestTest, ActsOnTheRightCallAndThePopupFollows)
{
    const VerbCase& c = GetParam();
    both_calls();
    const std::string label = c.on_ringing_call ? ringing_label : talking_label;
    const std::string call_id = c.on_ringing_call ? "11" : "12";

    const Outcome done = run(c.verb);
    ASSERT_TRUE(done) << done.error() << "\n" << peers.log();

    // Compares the full list, so a second request or one for the wrong call fails as well.
    EXPECT_EQ(actions(), std::vector<std::string>{c.request});
    EXPECT_THAT(peers.log(), HasSubstr("CALL ACTION: " + c.verb + " call_id=" + call_id + " label=" + label));
    if (c.state_after) {
        EXPECT_EQ(state_sent_to(label), c.state_after);
        // The registry's record must agree with the event, because the next action chooses its
        // call by that record.
        EXPECT_EQ(find_call(app(), call_id)->call_state, c.state_after);
        EXPECT_TRUE(shell.has_window(label));
    } else {
        EXPECT_FALSE(shell.has_window(label));
        // Closing the window does not remove the record. It stays, marked as dismissed, and that
        // mark is what keeps the call from popping up again.
        const auto left = find_call(app(), call_id);
        EXPECT_TRUE(left && left->dismissed) << "a closed call must not pop again";
    }
    const std::string other = c.on_ringing_call ? talking_label : ringing_label;
    EXPECT_TRUE(shell.has_window(other));
    EXPECT_FALSE(state_sent_to(other));
}

// Answer and resume send the same Talk request and differ in the call they choose and the state
// they report. Decline and hang-up are both a DELETE, told apart by decline=true in the query.
INSTANTIATE_TEST_SUITE_P(Verbs, CallVerbRequestTest,
                         ::testing::Values(VerbCase{"Answer", "answer", "PUT callhalf-1%3A0/Talk", "answered", true},
                                           VerbCase{"Decline", "decline", "DELETE callhalf-1%3A0?decline=true",
                                                    std::nullopt, true},
                                           VerbCase{"HangUp", "hang-up", "DELETE callhalf-2%3A0", std::nullopt, false},
                                           VerbCase{"Hold", "hold", "PUT callhalf-2%3A0/Hold", "held", false},
                                           VerbCase{"Resume", "resume", "PUT callhalf-2%3A0/Talk", "resumed", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Of several ringing calls the newest popup is answered; a held call is the one in progress when no
// other talks, so it can be resumed.
TEST_F(CallVerbsTest, AnswerTakesTheNewestRingingCallAndResumeTheHeldOne)
{
    ringing_label = pop(11, kRinging);
    // Without this step both popups would carry the same time and neither would be the newest.
    // Call 12 gets no "answered" update here, so both calls still count as ringing.
    clock.advance(std::chrono::seconds(2));
    talking_label = pop(12, kTalking);
    ASSERT_TRUE(run("answer"));
    EXPECT_EQ(actions(), std::vector<std::string>{"PUT callhalf-2%3A0/Talk"});

    // Answering moved call 12 in progress, so hold finds it there, and resume finds it again
    // although it is held by then. Call 11 keeps ringing throughout and is never chosen.
    ASSERT_TRUE(run("hold"));
    ASSERT_TRUE(run("resume"));
    EXPECT_EQ(actions(), (std::vector<std::string>{"PUT callhalf-2%3A0/Talk", "PUT callhalf-2%3A0/Hold",
                                                   "PUT callhalf-2%3A0/Talk"}));
    EXPECT_EQ(find_call(app(), "12")->call_state, "resumed");
}

struct RefusalCase {
    const char* name;
    std::string verb;
    // These three flags set the scene: whether a session exists, whether call 11 rings and whether
    // call 12 is in progress.
    bool signed_in;
    bool ringing;
    bool talking;
    std::string text;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class CallVerbRefusalTest : public CallVerbsTest, public ::testing::WithParamInterface<RefusalCase> {};

// Without a session or a call that fits, nothing reaches the platform and the text says why.
TEST_P(CallVerbRefusalTest, RefusesWithTheReasonAndSendsNothing)
{
    const RefusalCase& c = GetParam();
    if (c.ringing)
        ringing_label = pop(11, kRinging);
    if (c.talking) {
        talking_label = pop(12, kTalking);
        send_call_state_update(app(), talking_label, CallStateUpdate{.status = "answered", .call_id = "12"});
    }
    // The session is dropped only after the popups are open, so fitting calls do exist and the
    // missing session is the only possible reason for the refusal.
    if (!c.signed_in)
        peers.state.session.set(std::nullopt);
    shell.emitted.clear();

    const Outcome done = run(c.verb);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.text);
    // Looks at all requests, not at actions(), so not even a read may have gone out, neither for
    // the setup nor for the action.
    EXPECT_TRUE(peers.xsi.requests().empty());
    EXPECT_TRUE(shell.emitted.empty());
}

// In the signed-out cases both calls are present, which shows the session is checked before a call
// is looked for. A ringing call does not count as one in progress, so hold is refused while call
// 11 only rings.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CallVerbRefusalTest,
    ::testing::Values(RefusalCase{"SignedOut", "answer", false, true, true, std::string(kNobodySignedIn)},
                      RefusalCase{"SignedOutHangUp", "hang-up", false, true, true, std::string(kNobodySignedIn)},
                      RefusalCase{"AnswerWithoutRinging", "answer", true, false, true, std::string(kNoRingingCall)},
                      RefusalCase{"DeclineWithNoCall", "decline", true, false, false, std::string(kNoRingingCall)},
                      RefusalCase{"HoldWhileOnlyRinging", "hold", true, true, false, std::string(kNoCallInProgress)},
                      RefusalCase{"HangUpWithNoCall", "hang-up", true, false, false, std::string(kNoCallInProgress)},
                      RefusalCase{"ResumeWithNoCall", "resume", true, false, false, std::string(kNoCallInProgress)},
                      RefusalCase{"UnknownVerb", "transfer", true, true, true, "Unknown action: transfer"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused request says why in the platform's words and leaves the popup as it was.
TEST_F(CallVerbsTest, ARefusedRequestSaysWhyAndLeavesThePopup)
{
    both_calls();
    // Stays in force for both actions below; each must put its own name in front of the failure
    // with its status 500.
    peers.xsi.set_action_reply(test::xml_reply(500, "<ErrorInfo><summary>busy</summary></ErrorInfo>"));

    const Outcome held = run("hold");
    ASSERT_FALSE(held);
    EXPECT_THAT(held.error(), ::testing::StartsWith("Could not hold the call: hold failed (500): "));
    EXPECT_FALSE(state_sent_to(talking_label));
    // The state may change only after the server has accepted the request, so the record still
    // says "answered". In the same way the popup of the declined call stays open below.
    EXPECT_EQ(find_call(app(), "12")->call_state, "answered");

    const Outcome declined = run("decline");
    ASSERT_FALSE(declined);
    EXPECT_THAT(declined.error(), ::testing::StartsWith("Could not decline the call: decline failed (500): "));
    EXPECT_TRUE(shell.has_window(ringing_label));
    EXPECT_THAT(peers.log(), HasSubstr("CALL ACTION: decline failed: "));
}

// The popup's record gives the ids as the page hands them on: texts unless empty, numbers as decimals.
TEST(PopupCallIdentityTest, ReadsTheRecordOfThePopupsAddress)
{
    // Decoded, the data is
    // {"id":7,"remote_number":"+15551110001","ext_tracking_id":"","xsi_call_id":42}. The empty
    // tracking id becomes no value, and the number 42 becomes the text "42".
    const auto identity = call_identity_of_page(
        "quendal://localhost/popup.html?data=%7B%22id%22%3A7%2C%22remote_number%22%3A%22%2B15551110001%22%2C%22ext_"
        "tracking_id%22%3A%22%22%2C%22xsi_call_id%22%3A42%7D");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->remote_number, "+15551110001");
    EXPECT_EQ(identity->ext_tracking_id, std::nullopt);
    EXPECT_EQ(identity->xsi_call_id, "42");

    // Two hundred arrays nested in each other. It must be turned down like any other data that is
    // no record, without an exception or a crash.
    std::string deep = "popup.html?data=";
    for (int i = 0; i < 200; ++i)
        deep += "%5B";
    for (int i = 0; i < 200; ++i)
        deep += "%5D";
    // The addresses in turn have no data at all, hold the array [1] instead of an object, break
    // off after {"id", and nest too deeply. None of them gives an identity.
    for (const std::string& idle :
         {std::string("quendal://localhost/popup.html"), std::string("popup.html?data=%5B1%5D"),
          std::string("popup.html?data=%7B%22id%22"), deep})
        EXPECT_FALSE(call_identity_of_page(idle)) << idle;
}

struct ExitCase {
    const char* name;
    // There are two layers of failure: the outer one means the running program could not be asked
    // or did not answer, the inner one that it answered and refused the action.
    std::expected<platform::ActionOutcome, platform::AskFailure> asked;
    int code;
    std::string text;
};

void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CallVerbExitTest : public ::testing::TestWithParam<ExitCase> {};

// The command line ends with 0 when the action was done, else 1 with the reason on standard error.
TEST_P(CallVerbExitTest, EndsWithTheCodeAndTheReason)
{
    const ExitCase& c = GetParam();
    const CommandLineExit exit = call_verb_exit(c.asked);
    EXPECT_EQ(exit.code, c.code);
    EXPECT_EQ(exit.text, c.text);
    // The error stream is used exactly when the code is not 0, so a script can rely on either
    // sign.
    EXPECT_EQ(exit.to_error_stream, c.code != 0);
}

// A refusal is wrapped twice, and its reason is passed on with "quendal: " in front and a newline
// behind, so "No call is ringing" becomes one complete line for the terminal.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CallVerbExitTest,
    ::testing::Values(ExitCase{"Done", platform::ActionOutcome(), 0, ""},
                      ExitCase{"NotRunning", std::unexpected(platform::AskFailure::NoInstance), 1,
                               "quendal: Quendal is not running; start it first\n"},
                      ExitCase{"NoAnswer", std::unexpected(platform::AskFailure::NoAnswer), 1,
                               "quendal: the running Quendal did not answer in time\n"},
                      ExitCase{"Refused", platform::ActionOutcome(std::unexpected(std::string(kNoRingingCall))), 1,
                               "quendal: No call is ringing\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal
