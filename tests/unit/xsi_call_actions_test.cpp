#include <algorithm>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calldata/transfer_target.h"
#include "calldata/xsi_call_actions.h"
#include "core/settings_file.h"
#include "tests/support/temp_home.h"
#include "tests/support/xsi_fixtures.h"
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
        // Not taken for a filter page, and not a list either: nothing is guessed from it.
        ErrorCase{"HtmlPageBeyondTheHeadIsNotAFilterPage", "hold",
                  [](XsiPeers& p) {
                      p.xsi.set_calls_reply(Reply{200, QByteArray(200, ' ') + "<html><body>x</body>"});
                      p.xsi.set_registrations_reply(status_reply(200, test::xsi_registrations_xml(false)));
                  },
                  "XSI calls list could not be read: not well-formed XML at line 1", true, "XSI XML ERROR: "},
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
    std::string target;  // or "refused"
    std::string region = "US";
};

class TransferTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TransferTargetTest, NumbersAreTelAndExtensionsSip)
{
    const auto& c = GetParam();
    const auto target = transfer_target(c.typed, c.xsi_user_id, "sip.example.org", c.region);
    EXPECT_EQ(target.value_or("refused"), c.target) << c.typed << " in " << c.region;
    if (!target) {
        EXPECT_THAT(target.error(), StartsWith("Transfer not sent: "));
    }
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

// National numbers of the user's region, and international ones kept whatever the region.
INSTANTIATE_TEST_SUITE_P(Regions, TransferTargetTest,
                         ::testing::Values(TargetCase{"020 7946 0958", "alice", "tel:+442079460958", "GB"},
                                           TargetCase{"07700 900123", "alice", "tel:+447700900123", "GB"},
                                           TargetCase{"030 1234567", "alice", "tel:+49301234567", "DE"},
                                           TargetCase{"089 12345678", "alice", "tel:+498912345678", "DE"},
                                           TargetCase{"098765 43210", "alice", "tel:+919876543210", "IN"},
                                           TargetCase{"98765 43210", "alice", "tel:+919876543210", "IN"},
                                           TargetCase{"+1 555 123 4567", "alice", "tel:+15551234567", "DE"},
                                           TargetCase{"0049 30 1234567", "alice", "tel:+49301234567", "GB"},
                                           TargetCase{"00 44 20 7946 0958", "alice", "tel:+442079460958", "US"},
                                           TargetCase{"(555) 123-4567", "alice", "tel:+15551234567", "US"},
                                           // An extension keeps its SIP address in every region.
                                           TargetCase{"4021", "bob@pbx.example.com", "sip:4021@pbx.example.com", "IN"},
                                           // What cannot be a phone number is not sent.
                                           TargetCase{"+999 1234 5678", "alice", "refused", "GB"},
                                           TargetCase{"1234567890123456789", "alice", "refused", "US"},
                                           TargetCase{"020 7946 0958", "alice", "refused", "ZZ"}));

// ---- lists as real servers send them, over real HTTP ------------------------------------------------

std::map<QByteArray, QByteArray> details_fixtures(const std::vector<std::pair<QByteArray, std::string>>& files)
{
    std::map<QByteArray, QByteArray> out;
    for (const auto& [id, file] : files)
        out[id] =
            QByteArray::fromStdString(test::read_file(std::string(QUENDAL_SOURCE_DIR) + "/tests/data/xsi/" + file));
    return out;
}

QByteArray list_fixture(const std::string& file)
{
    return QByteArray::fromStdString(test::xsi_fixture(file));
}

// The requests after the calls list, as "METHOD /calls/...": the details read and the action.
std::vector<std::string> requests_after_list(XsiPeers& peers)
{
    std::vector<std::string> out;
    const auto& seen = peers.xsi.requests();
    for (std::size_t i = 1; i < seen.size(); ++i) {
        std::string line = (seen[i].method + " " + seen[i].path.mid(peers.xsi.user_path().size())).toStdString();
        if (!seen[i].query.isEmpty())
            line += "?" + seen[i].query.toStdString();
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

const auto kLatin1List = "calls_ids_only_latin1_declaration.xml";
const auto kCallIdDigitsList = "calls_ids_only_digits_in_call_id.xml";

class SeenCaseTest : public ::testing::TestWithParam<bool> {};

// Extension 1088 was once matched by the digits of the declaration, encoding="ISO-8859-1".
TEST_P(SeenCaseTest, TheExtensionInTheDeclarationDoesNotPickTheFirstCall)
{
    XsiPeers peers(GetParam());
    peers.sign_in();
    peers.xsi.serve_calls(list_fixture(kLatin1List),
                          details_fixtures({{"callhalf-722:0", "call_details_722_other_party.xml"},
                                            {"callhalf-723:0", "call_details_723_extension_1088.xml"}}));
    const Outcome outcome = press(peers, "answer", Press{.remote_number = "1088"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(requests_after_list(peers),
              (std::vector<std::string>{"GET /calls/callhalf-722%3A0", "GET /calls/callhalf-723%3A0",
                                        "PUT /calls/callhalf-723%3A0/Talk"}));
    EXPECT_THAT(peers.log(), HasSubstr("XSI LOOKUP: clean_number=1088 found_call_id=Some(\"callhalf-723:0\")\n"));
}

// Extension 6029 was once matched inside another call's id, callhalf-46666029855:0.
TEST_P(SeenCaseTest, DigitsOfAnotherCallsIdDoNotPickThatCall)
{
    XsiPeers peers(GetParam());
    peers.sign_in();
    peers.xsi.serve_calls(
        list_fixture(kCallIdDigitsList),
        details_fixtures({{"callhalf-46666029855:0", "call_details_46666029855_other_party.xml"},
                          {"callhalf-46666031200:0", "call_details_46666031200_extension_6029.xml"}}));
    const Outcome outcome = press(peers, "hold", Press{.remote_number = "6029"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(requests_after_list(peers),
              (std::vector<std::string>{"GET /calls/callhalf-46666029855%3A0", "GET /calls/callhalf-46666031200%3A0",
                                        "PUT /calls/callhalf-46666031200%3A0/Hold"}));
}

// A list whose every element carries the "xsi:" prefix was once never matched.
TEST_P(SeenCaseTest, AFullyPrefixedListIsMatched)
{
    XsiPeers peers(GetParam());
    peers.sign_in();
    peers.xsi.serve_calls(list_fixture("calls_prefixed.xml"), {{"callhalf-5101:0", ""}, {"callhalf-5102:0", ""}});
    const Outcome outcome = press(peers, "end", Press{.remote_number = "(555) 333-0003"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(requests_after_list(peers), std::vector<std::string>{"DELETE /calls/callhalf-5102%3A0"});
}

TEST_P(SeenCaseTest, NoCallWithTheNumberRefusesAndSendsNoAction)
{
    XsiPeers peers(GetParam());
    peers.sign_in();
    peers.xsi.serve_calls(list_fixture(kLatin1List),
                          details_fixtures({{"callhalf-722:0", "call_details_722_other_party.xml"},
                                            {"callhalf-723:0", "call_details_723_extension_1088.xml"}}));
    EXPECT_EQ(press(peers, "answer", Press{.remote_number = "8859"}).error(), kCallEnded);
    EXPECT_EQ(requests_after_list(peers),
              (std::vector<std::string>{"GET /calls/callhalf-722%3A0", "GET /calls/callhalf-723%3A0"}));
}

INSTANTIATE_TEST_SUITE_P(Routes, SeenCaseTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThroughProxy" : "Direct"; });

TEST(XsiCallDetailsTest, TwoCallsWithTheNumberRefuse)
{
    XsiPeers peers(false);
    peers.sign_in();
    const FakeXsiCall a{.call_id = "callhalf-1:0", .remote_number = "sip:1088@pbx.example.com"};
    const FakeXsiCall b{.call_id = "callhalf-2:0", .remote_number = "tel:+15550101088"};
    peers.xsi.set_calls({a, b}, test::XsiTagStyle::IdsOnly);
    EXPECT_EQ(press(peers, "answer", Press{.remote_number = "1088"}).error(), kCallEnded);
    EXPECT_EQ(requests_after_list(peers),
              (std::vector<std::string>{"GET /calls/callhalf-1%3A0", "GET /calls/callhalf-2%3A0"}));
    EXPECT_THAT(peers.log(), HasSubstr("XSI LOOKUP: 2 calls have the number, refusing to choose one\n"));
}

TEST(XsiCallDetailsTest, ATrackingIdFoundInTheDetailsPicksTheCall)
{
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.set_calls({kFirst, kSecond}, test::XsiTagStyle::IdsOnly);
    ASSERT_TRUE(press(peers, "resume", Press{.remote_number = "", .ext_tracking_id = "ext-A"}));
    EXPECT_EQ(requests_after_list(peers).back(), "PUT /calls/callhalf-1%3A0/Talk");
}

TEST(XsiCallDetailsTest, ACallGoneBeforeItsDetailsIsLeftOut)
{
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.serve_calls(list_fixture(kLatin1List),
                          details_fixtures({{"callhalf-723:0", "call_details_723_extension_1088.xml"}}));
    ASSERT_TRUE(press(peers, "answer", Press{.remote_number = "1088"}));
    EXPECT_EQ(requests_after_list(peers).back(), "PUT /calls/callhalf-723%3A0/Talk");
}

TEST(XsiCallDetailsTest, UnreadableDetailsAreAClearErrorAndNothingIsSent)
{
    XsiPeers peers(false);
    peers.sign_in();
    auto details = details_fixtures({{"callhalf-723:0", "call_details_723_extension_1088.xml"}});
    details["callhalf-722:0"] = "<Call><callId>callhalf-722:0</callId><remoteParty>";
    peers.xsi.serve_calls(list_fixture(kLatin1List), details);
    EXPECT_THAT(press(peers, "answer", Press{.remote_number = "1088"}).error(),
                StartsWith("XSI call details could not be read: call callhalf-722:0: not well-formed XML"));
    EXPECT_EQ(requests_after_list(peers),
              (std::vector<std::string>{"GET /calls/callhalf-722%3A0", "GET /calls/callhalf-723%3A0"}));
    EXPECT_THAT(peers.log(), HasSubstr("XSI CALL DETAILS ERROR: call callhalf-722:0: not well-formed XML"));
}

TEST(XsiCallDetailsTest, MoreCallsThanAUserCanHaveAreNotReadOneByOne)
{
    XsiPeers peers(false);
    peers.sign_in();
    std::vector<FakeXsiCall> calls;
    for (int i = 0; i < 9; ++i)
        calls.push_back({.call_id = QByteArray("callhalf-") + QByteArray::number(i) + ":0", .remote_number = "tel:1"});
    peers.xsi.set_calls(calls, test::XsiTagStyle::IdsOnly);
    EXPECT_EQ(press(peers, "answer", Press{.remote_number = "1088"}).error(), kCallEnded);
    EXPECT_TRUE(requests_after_list(peers).empty());
}

TEST(XsiCallActionTest, AnUnreadableRegistrationsProfileIsAClearError)
{
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.set_calls({});
    peers.xsi.set_registrations_reply(status_reply(200, "<Registrations><registration><linePort>x"));
    EXPECT_THAT(press(peers, "answer").error(), StartsWith("XSI registrations could not be read: not well-formed"));
}

TEST(XsiCallActionTest, AnErrorInfoAnswerIsLoggedAndListsNoCall)
{
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.set_calls_reply(status_reply(404, list_fixture("error_info.xml")));
    EXPECT_EQ(press(peers, "answer").error(), kCallEnded);
    EXPECT_THAT(peers.log(), HasSubstr("XSI ERROR INFO: errorCode=4008 summary=[Error 4008] User not found"));
}

// ---- transfers in the user's region, over real HTTP -------------------------------------------------

struct RegionCase {
    std::string region;
    std::string typed;
    QByteArray address;  // the query as sent
};

class TransferRegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(TransferRegionTest, ANationalNumberReachesXsiInItsCountrysForm)
{
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.set_calls({kFirst, kSecond});
    test::write_file(settings_path(peers.data_dir.path()), R"({"phone_region": ")" + GetParam().region + "\"}");
    const Outcome outcome =
        press(peers, "transfer", Press{.remote_number = GetParam().typed, .transfer_from = "5552220002"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(requests_after_list(peers),
              std::vector<std::string>{"PUT /calls/callhalf-2%3A0/BlindTransfer?" + GetParam().address.toStdString()});
}

INSTANTIATE_TEST_SUITE_P(Countries, TransferRegionTest,
                         ::testing::Values(RegionCase{"GB", "020 7946 0958", "address=tel%3A%2B442079460958"},
                                           RegionCase{"DE", "030 1234567", "address=tel%3A%2B49301234567"},
                                           RegionCase{"IN", "098765 43210", "address=tel%3A%2B919876543210"},
                                           RegionCase{"gb", "07700 900123", "address=tel%3A%2B447700900123"}),
                         [](const auto& info) { return info.param.region; });

TEST(XsiCallActionTest, ATransferNumberThatCannotBeReadIsRefusedAndNotSent)
{
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.set_calls({kFirst, kSecond});
    test::write_file(settings_path(peers.data_dir.path()), R"({"phone_region": "GB"})");
    EXPECT_EQ(press(peers, "transfer", Press{.remote_number = "+999 1234 5678", .transfer_from = "5552220002"}).error(),
              "Transfer not sent: +999 1234 5678 is not a phone number that can be dialled (region GB).");
    EXPECT_TRUE(requests_after_list(peers).empty());
}

}  // namespace
}  // namespace quendal
