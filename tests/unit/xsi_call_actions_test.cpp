#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calldata/xsi_call_actions.h"
#include "tests/support/xsi_peers.h"

namespace quendal {
namespace {

using test::FakeXsiCall;
using test::Reply;
using test::XsiPeers;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Outcome = std::expected<void, std::string>;

const FakeXsiCall kFirst{.call_id = "callhalf-1:0", .ext_tracking_id = "ext-A", .remote_number = "tel:+15551110001"};
const FakeXsiCall kSecond{.call_id = "callhalf-2:0", .ext_tracking_id = "ext-B", .remote_number = "tel:+15552220002"};

// What the popup page sends besides the action word.
struct Press {
    std::string remote_number = "5552220002";
    std::optional<std::string> transfer_from;
    std::optional<std::string> answer_device;
    std::optional<std::string> ext_tracking_id;
    std::optional<std::string> xsi_call_id;
};

Outcome press(XsiPeers& peers, const std::string& action, const Press& p = {})
{
    return QCoro::waitFor(xsi_call_action(peers.handle(), XsiActionRequest{.action = action,
                                                                           .remote_number = p.remote_number,
                                                                           .transfer_from = p.transfer_from,
                                                                           .answer_device = p.answer_device,
                                                                           .ext_tracking_id = p.ext_tracking_id,
                                                                           .xsi_call_id = p.xsi_call_id}));
}

Reply status_reply(int status, const QByteArray& body = {})
{
    return test::xml_reply(status, body);
}

// ---- each action's request, on both routes ----------------------------------------------------

struct ActionCase {
    std::string name;
    std::string action;
    Press press;
    QByteArray method;
    QByteArray path_after_call;  // after ".../calls/callhalf-2%3A0"
    QByteArray query;
};

class ActionRequestTest : public ::testing::TestWithParam<std::tuple<ActionCase, bool>> {};

TEST_P(ActionRequestTest, SendsTheOneRequestOfTheAction)
{
    const auto& [c, through_proxy] = GetParam();
    XsiPeers peers(through_proxy);
    peers.sign_in();
    peers.xsi.set_calls({kFirst, kSecond});

    const Outcome outcome = press(peers, c.action, c.press);
    ASSERT_TRUE(outcome) << outcome.error();

    const auto& seen = peers.xsi.requests();
    ASSERT_EQ(seen.size(), 2u) << "the calls list, then the action";
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, peers.xsi.user_path() + "/calls");
    EXPECT_EQ(seen[1].method, c.method);
    EXPECT_EQ(seen[1].path, peers.xsi.user_path() + "/calls/callhalf-2%3A0" + c.path_after_call);
    EXPECT_EQ(seen[1].query, c.query);
    for (const auto& r : seen) {
        EXPECT_EQ(r.via_proxy, through_proxy);
        EXPECT_EQ(r.authorization, "Basic YWxpY2VAZXhhbXBsZS5jb206czNjcmV0");
    }
    EXPECT_EQ(peers.service.requests().size(), through_proxy ? 2u : 0u);
}

const Press kPlain{};
const Press kWithDevice{.answer_device = "alice_1@example.com"};

INSTANTIATE_TEST_SUITE_P(
    Actions, ActionRequestTest,
    ::testing::Combine(
        ::testing::Values(
            ActionCase{"Answer", "answer", kPlain, "PUT", "/Talk", ""},
            ActionCase{"AnswerOnDevice", "answer", kWithDevice, "PUT", "/Talk", "location=alice_1%40example.com"},
            ActionCase{"AnswerWithEmptyDevice", "answer", Press{.answer_device = ""}, "PUT", "/Talk", ""},
            ActionCase{"ResumeIgnoresDevice", "resume", kWithDevice, "PUT", "/Talk", ""},
            ActionCase{"Hold", "hold", kPlain, "PUT", "/Hold", ""}, ActionCase{"End", "end", kPlain, "DELETE", "", ""},
            ActionCase{"Hangup", "hangup", kPlain, "DELETE", "", ""},
            ActionCase{"Decline", "decline", kPlain, "DELETE", "", "decline=true"},
            ActionCase{"Reject", "reject", kPlain, "DELETE", "", "decline=true"},
            ActionCase{"Transfer", "transfer", Press{.remote_number = "(555) 987-6543", .ext_tracking_id = "ext-B"},
                       "PUT", "/BlindTransfer", "address=tel%3A%2B15559876543"},
            // Without the caller's number the typed target is what the call is matched by.
            ActionCase{"TransferMatchedByTarget", "transfer", Press{.remote_number = "555-222-0002"}, "PUT",
                       "/BlindTransfer", "address=tel%3A%2B15552220002"},
            // The caller's number picks the call; the typed target is where it goes.
            ActionCase{"TransferToExtension", "transfer",
                       Press{.remote_number = "1234", .transfer_from = "+1 555 222 0002"}, "PUT", "/BlindTransfer",
                       "address=sip%3A1234%40example.com"},
            ActionCase{"TransferByTrackingId", "transfer",
                       Press{.remote_number = "5551110001", .transfer_from = "", .ext_tracking_id = "ext-B"}, "PUT",
                       "/BlindTransfer", "address=tel%3A%2B15551110001"}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::get<0>(info.param).name + (std::get<1>(info.param) ? "ThroughProxy" : "Direct");
    });

TEST(XsiCallActionTest, PopupButtonsReachTheCallThroughTheServiceProxy)
{
    XsiPeers peers(true);
    peers.sign_in("");  // an OAuth session: the proxy is its only road
    peers.xsi.set_calls({kFirst, kSecond});
    const Press p{.remote_number = "+15551110001", .ext_tracking_id = "ext-A", .xsi_call_id = "callhalf-1:0"};

    for (const std::string action : {"answer", "hold", "end"}) {
        const Outcome outcome = press(peers, action, p);
        ASSERT_TRUE(outcome) << action << ": " << outcome.error();
    }

    std::vector<std::string> actions;
    for (const auto& r : peers.xsi.requests())
        if (r.method != "GET")
            actions.push_back((r.method + " " + r.path.mid(peers.xsi.user_path().size())).toStdString());
    EXPECT_EQ(actions, (std::vector<std::string>{"PUT /calls/callhalf-1%3A0/Talk", "PUT /calls/callhalf-1%3A0/Hold",
                                                 "DELETE /calls/callhalf-1%3A0"}));
    for (const auto& post : peers.service.requests_to("/v1/quendal/xsi/proxy"))
        EXPECT_EQ(post.header("authorization"), "Bearer tok-123");
    EXPECT_EQ(peers.service.requests_to("/v1/quendal/xsi/proxy").size(), 6u);
}

TEST(XsiCallActionTest, LogsEachStep)
{
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.set_calls({kFirst, kSecond});
    peers.xsi.set_action_reply(status_reply(200, "<ok/>"));
    ASSERT_TRUE(press(peers, "hold", Press{.ext_tracking_id = "ext-B"}));

    const std::string base = peers.xsi.base_url().toStdString() + "/v2.0/user/alice%40example.com";
    const std::string log = peers.log();
    EXPECT_THAT(log, HasSubstr("XSI ACTION: action=hold remote=5552220002 transfer_from=None device=None "
                               "ext_tracking_id=Some(\"ext-B\") xsi_call_id=None\n"));
    EXPECT_THAT(log, HasSubstr("XSI GET: " + base + "/calls\n"));
    EXPECT_THAT(log, HasSubstr("XSI RESPONSE: status=200 body_len="));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: clean_number=5552220002 found_call_id=Some(\"callhalf-2:0\")\n"));
    EXPECT_THAT(log, HasSubstr("XSI HOLD: url=" + base + "/calls/callhalf-2%3A0/Hold\n"));
    EXPECT_THAT(log, HasSubstr("XSI HOLD RESPONSE: status=200 body=<ok/>\n"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("s3cret")));
}

// ---- each error text ----------------------------------------------------------------------------

const std::string kCallEnded = "This call already ended. The other party hung up before the action completed.";
const std::string kNoCallingApp =
    "Your calling app isn't connected. No Webex app or desk phone is registered for your extension right now, so "
    "Quendal can't control calls. Open and sign in to the Webex app (or check your desk phone), then try again.";
const std::string kNotEnabled =
    "Call control isn't enabled on your BroadWorks account. You can still receive call popups, but Answer/Hold/End "
    "have to be done on your physical phone. Contact your admin to enable XSI call control for your account.";
const std::string kNetFree =
    "Your network is blocking BroadWorks (xsi.example.invalid) via NetFree. Calls will still pop up, but "
    "Answer/End/Hold cannot be controlled from Quendal until your IT whitelists xsi.example.invalid.";

std::string filter_text(int status)
{
    return "Your network filter is blocking BroadWorks (xsi.example.invalid), received an HTML page (status " +
           std::to_string(status) + ") instead of a call response. Contact your IT to whitelist xsi.example.invalid.";
}

struct ErrorCase {
    std::string name;
    std::string action;
    std::function<void(XsiPeers&)> script;  // after sign-in with two listed calls
    std::string error;                      // the whole text, or its beginning when `prefix`
    bool prefix = false;
    std::string log_line = {};
};

class ActionErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ActionErrorTest, RejectsWithTheTextForTheUser)
{
    const ErrorCase& c = GetParam();
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.set_calls({kFirst, kSecond});
    if (c.script)
        c.script(peers);

    const Outcome outcome = press(peers, c.action, Press{.remote_number = "5552220002"});
    ASSERT_FALSE(outcome) << "resolved";
    if (c.prefix)
        EXPECT_THAT(outcome.error(), StartsWith(c.error));
    else
        EXPECT_EQ(outcome.error(), c.error);
    if (!c.log_line.empty()) {
        EXPECT_THAT(peers.log(), HasSubstr(c.log_line));
    }
}

const auto kNoCalls = [](XsiPeers& p) { p.xsi.set_calls({}); };
const auto kDropped = [] {
    Reply r;
    r.drop = true;
    return r;
};

INSTANTIATE_TEST_SUITE_P(
    Errors, ActionErrorTest,
    ::testing::Values(
        ErrorCase{"SignedOut", "answer", [](XsiPeers& p) { p.state.session.set(std::nullopt); }, "No active session"},
        ErrorCase{"NoXsiAddress", "answer",
                  [](XsiPeers& p) { p.state.session.with([](auto& s) { s->xsi_base_url.clear(); }); },
                  "XSI not configured"},
        ErrorCase{"NoXsiUser", "answer",
                  [](XsiPeers& p) { p.state.session.with([](auto& s) { s->xsi_user_id.clear(); }); },
                  "XSI not configured"},
        ErrorCase{"CallsListUnreachable", "answer", [](XsiPeers& p) { p.xsi.set_calls_reply(kDropped()); },
                  "XSI connection failed: XSI direct request failed: ", true,
                  "XSI GET ERROR: XSI direct request failed: "},
        ErrorCase{"NetFreePage", "answer",
                  [](XsiPeers& p) {
                      p.xsi.set_calls_reply(Reply{200, test::html_filter_page("netfree.link/block")});
                  },
                  kNetFree},
        ErrorCase{"OtherHtmlPage", "hold",
                  [](XsiPeers& p) {
                      p.xsi.set_calls_reply(Reply{200, test::html_filter_page()});
                  },
                  filter_text(200)},
        ErrorCase{"HtmlPageLateInTheHead", "hold",
                  [](XsiPeers& p) {
                      p.xsi.set_calls_reply(Reply{200, QByteArray(150, ' ') + "<HTML><body>x</body>"});
                  },
                  filter_text(200)},
        ErrorCase{"HtmlPageBeyondTheHeadIsNotAFilterPage", "hold",
                  [](XsiPeers& p) {
                      p.xsi.set_calls_reply(Reply{200, QByteArray(200, ' ') + "<html><body>x</body>"});
                      p.xsi.set_registrations_reply(status_reply(200, test::xsi_registrations_xml(false)));
                  },
                  kNoCallingApp},
        ErrorCase{"ForbiddenHtmlPageIsAFilterPage", "end",
                  [](XsiPeers& p) {
                      p.xsi.set_calls_reply(Reply{403, test::html_filter_page()});
                  },
                  filter_text(403)},
        ErrorCase{"Unauthorized", "answer",
                  [](XsiPeers& p) { p.xsi.set_calls_reply(status_reply(401, "<ErrorInfo/>")); }, kNotEnabled},
        ErrorCase{"Forbidden", "answer", [](XsiPeers& p) { p.xsi.set_calls_reply(status_reply(403, "<ErrorInfo/>")); },
                  kNotEnabled},
        ErrorCase{"ServerErrorWithDeviceRegistered", "answer",
                  [](XsiPeers& p) {
                      p.xsi.set_calls_reply(status_reply(500, "<ErrorInfo><summary>boom</summary></ErrorInfo>"));
                  },
                  kCallEnded, false, "XSI XML (error 500): <ErrorInfo><summary>boom</summary></ErrorInfo>\n"},
        ErrorCase{"NoCallsAndADevice", "answer", kNoCalls, kCallEnded, false, "has_lineport=true"},
        ErrorCase{"NoCallsAndNoDevice", "answer",
                  [](XsiPeers& p) {
                      kNoCalls(p);
                      p.xsi.set_registrations_reply(status_reply(200, test::xsi_registrations_xml(false)));
                  },
                  kNoCallingApp, false, "XSI REG CHECK: status=200 body_len="},
        ErrorCase{"NoCallsAndRegistrationsRefused", "answer",
                  [](XsiPeers& p) {
                      kNoCalls(p);
                      p.xsi.set_registrations_reply(status_reply(404, "<linePort>x</linePort>"));
                  },
                  kNoCallingApp},
        ErrorCase{"NoCallsAndRegistrationsUnreachable", "answer",
                  [](XsiPeers& p) {
                      kNoCalls(p);
                      p.xsi.set_registrations_reply(kDropped());
                  },
                  kCallEnded, false, "XSI REG CHECK ERROR: XSI direct request failed: "},
        ErrorCase{"CallsButNoneChosen", "answer",
                  [](XsiPeers& p) {
                      p.xsi.set_calls({kFirst, {.call_id = "callhalf-3:0", .remote_number = "tel:1"}});
                  },
                  kCallEnded},
        ErrorCase{"UnknownActionWithAChosenCall", "Answer", nullptr, "Unknown action: Answer"},
        ErrorCase{"UnknownActionWithoutACall", "mute",
                  [](XsiPeers& p) {
                      kNoCalls(p);
                      p.xsi.set_registrations_reply(status_reply(200, test::xsi_registrations_xml(false)));
                  },
                  kNoCallingApp},
        ErrorCase{"HoldRefused", "hold", [](XsiPeers& p) { p.xsi.set_action_reply(status_reply(409, "<busy/>")); },
                  "hold failed (409): <busy/>", false, "XSI HOLD RESPONSE: status=409 body=<busy/>\n"},
        ErrorCase{"ResumeRefused", "resume", [](XsiPeers& p) { p.xsi.set_action_reply(status_reply(500, "x")); },
                  "resume failed (500): x"},
        ErrorCase{"AnswerRefused", "answer", [](XsiPeers& p) { p.xsi.set_action_reply(status_reply(400, "")); },
                  "answer failed (400): "},
        ErrorCase{"DeclineRefused", "decline", [](XsiPeers& p) { p.xsi.set_action_reply(status_reply(403, "<no/>")); },
                  "decline failed (403): <no/>"},
        ErrorCase{"TransferRefused", "transfer",
                  [](XsiPeers& p) { p.xsi.set_action_reply(status_reply(400, "<bad address/>")); },
                  "Transfer failed (400)"},
        ErrorCase{"EndUnreachable", "end", [](XsiPeers& p) { p.xsi.set_action_reply(kDropped()); },
                  "XSI end call failed: XSI direct request failed: ", true,
                  "XSI END ERROR: XSI direct request failed: "},
        ErrorCase{"DeclineUnreachable", "reject", [](XsiPeers& p) { p.xsi.set_action_reply(kDropped()); },
                  "XSI decline failed: XSI direct request failed: ", true, "XSI DECLINE ERROR: "},
        ErrorCase{"HoldUnreachable", "hold", [](XsiPeers& p) { p.xsi.set_action_reply(kDropped()); },
                  "XSI hold failed: XSI direct request failed: ", true, "XSI HOLD ERROR: "},
        ErrorCase{"TransferUnreachable", "transfer", [](XsiPeers& p) { p.xsi.set_action_reply(kDropped()); },
                  "XSI transfer failed: XSI direct request failed: ", true, "XSI TRANSFER ERROR: "}),
    [](const auto& info) { return info.param.name; });

TEST(XsiCallActionTest, EndSucceedsWhateverTheStatus)
{
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.set_calls({kFirst});
    peers.xsi.set_action_reply(status_reply(404, "<gone/>"));
    const Outcome outcome = press(peers, "end");
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_THAT(peers.log(), HasSubstr("XSI END RESPONSE: status=404\n"));
}

TEST(XsiCallActionTest, NoRegistrationsQueryWhenCallsAreListed)
{
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.set_calls({kFirst, kSecond});
    EXPECT_EQ(press(peers, "answer", Press{.remote_number = ""}).error(), kCallEnded);
    ASSERT_EQ(peers.xsi.requests().size(), 1u);
    EXPECT_EQ(peers.xsi.requests()[0].path, peers.xsi.user_path() + "/calls");
}

TEST(XsiCallActionTest, OAuthSessionOnAnotherHostCannotControlCalls)
{
    XsiPeers peers(false);
    peers.sign_in("");
    EXPECT_EQ(press(peers, "answer").error(),
              "XSI connection failed: Call control is unavailable for this session (no proxy route and no local "
              "credentials).");
    EXPECT_TRUE(peers.xsi.requests().empty());
}

TEST(XsiCallActionTest, OAuthSessionWhoseProxyFailsGetsTheProxyText)
{
    XsiPeers peers(true);
    peers.sign_in("");
    test::fail_xsi_proxy(peers.service);
    EXPECT_THAT(press(peers, "answer").error(),
                StartsWith("XSI connection failed: Call control is temporarily unavailable (server proxy "
                           "unreachable: proxy upstream error: "));
}

// ---- transfer targets -----------------------------------------------------------------------------

struct TargetCase {
    std::string typed;
    std::string xsi_user_id;
    std::string target;
};

class TransferTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TransferTargetTest, NumbersAreTelAndExtensionsSip)
{
    EXPECT_EQ(transfer_target(GetParam().typed, GetParam().xsi_user_id, "sip.example.org"), GetParam().target)
        << GetParam().typed;
}

INSTANTIATE_TEST_SUITE_P(Targets, TransferTargetTest,
                         ::testing::Values(TargetCase{"5551234567", "alice@example.com", "tel:+15551234567"},
                                           TargetCase{"555-123-4567", "alice@example.com", "tel:+15551234567"},
                                           TargetCase{"5551234", "alice", "tel:+15551234"},
                                           TargetCase{"1234", "alice@example.com", "sip:1234@example.com"},
                                           TargetCase{"1234", "alice", "sip:1234@sip.example.org"},
                                           TargetCase{"x 123456", "alice@a.example@b.example", "sip:123456@a.example"},
                                           TargetCase{"front desk", "alice@example.com", "sip:@example.com"},
                                           // A number that already names its country is not given a second one.
                                           TargetCase{"1 555 123 4567", "alice", "tel:+15551234567"},
                                           TargetCase{"+1 (555) 123-4567", "alice", "tel:+15551234567"},
                                           TargetCase{"+44 20 7946 0958", "alice", "tel:+442079460958"}));

}  // namespace
}  // namespace quendal
