/*
 * Checks that xsi_get_devices() fetches the signed-in user's device registrations and hands back
 * the HTTP status and the XML untouched. Each test sets up XsiPeers, signs in where needed, and
 * runs the request through devices(). It then compares the JSON answer and, depending on the case,
 * the recorded requests and the log. A reply from the server counts as an answer even with an
 * error status; only a request that gets no reply ends as an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calldata/xsi_devices.h"
#include "calldata/xsi_documents.h"
#include "tests/support/xsi_fixtures.h"
#include "tests/support/xsi_peers.h"

namespace quendal {
namespace {

using test::XsiPeers;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// QCoro::waitFor runs an event loop until the coroutine finishes, so the tests can use the result
// like that of an ordinary call.
std::expected<JsonAnswer, std::string> devices(XsiPeers& peers)
{
    return QCoro::waitFor(xsi_get_devices(peers.handle()));
}

TEST(XsiGetDevicesTest, SignedOutSendsNothing)
{
    XsiPeers peers(false);
    const auto answer = devices(peers);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "No active session");
    // The missing session has to be noticed before anything goes out on the network.
    EXPECT_TRUE(peers.xsi.requests().empty());
}

// A real-shaped profile reaches the page byte for byte, and reads as the devices it lists.
TEST(XsiGetDevicesTest, ARealShapedProfilePassesUnchanged)
{
    XsiPeers peers(true);
    peers.sign_in();
    const std::string xml = test::xsi_fixture("registrations.xml");
    // Has to be set before devices() runs, since the reply is served during that call.
    peers.xsi.set_registrations_reply(test::xml_reply(200, QByteArray::fromStdString(xml)));
    const auto answer = devices(peers);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->value, (nlohmann::json{{"status", 200}, {"xml", xml}}));
    const auto listed = read_xsi_registrations(answer->value["xml"].get<std::string>());
    ASSERT_TRUE(listed) << listed.error();
    // Guards the next line, as back() on an empty vector is undefined.
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ(listed->back().line_port, "alice_webex@example.com");
}

TEST(XsiGetDevicesTest, AnswersStatusAndRawXml)
{
    // Both routes must give the same answer; only the credential and the via_proxy mark differ.
    // New peers in each round keep the count of requests at one.
    for (const bool through_proxy : {false, true}) {
        XsiPeers peers(through_proxy);
        peers.sign_in(through_proxy ? "" : "s3cret");
        const auto answer = devices(peers);
        ASSERT_TRUE(answer) << answer.error();
        const std::string xml = test::xsi_registrations_xml(true).toStdString();
        EXPECT_EQ(answer->value, (nlohmann::json{{"status", 200}, {"xml", xml}}));

        ASSERT_EQ(peers.xsi.requests().size(), 1u);
        const auto& seen = peers.xsi.requests()[0];
        EXPECT_EQ(seen.method, "GET");
        // The user id is encoded in the address, and as it is in the credential.
        EXPECT_EQ(seen.path, "/com.broadsoft.xsi-actions/v2.0/user/alice%40example.com/profile/Registrations");
        EXPECT_EQ(seen.authorization,
                  through_proxy ? "Basic YWxpY2VAZXhhbXBsZS5jb206" : "Basic YWxpY2VAZXhhbXBsZS5jb206czNjcmV0");
        EXPECT_EQ(seen.via_proxy, through_proxy);

        const std::string log = peers.log();
        EXPECT_THAT(log, HasSubstr("XSI DEVICES: " + peers.xsi.base_url().toStdString() +
                                   "/v2.0/user/alice%40example.com/profile/Registrations\n"));
        // The length counts the bytes of the XML, not its characters.
        EXPECT_THAT(log, HasSubstr("XSI DEVICES RESPONSE: status=200 body_len=" + std::to_string(xml.size()) + "\n"));
        EXPECT_THAT(log, ::testing::Not(HasSubstr("XSI DEVICES (error")));
    }
}

TEST(XsiGetDevicesTest, ErrorStatusIsAnAnswerAndItsBodyIsLoggedShort)
{
    XsiPeers peers(false);
    peers.sign_in();
    // With its tags the body is 323 characters long. The answer keeps all of it, while the log
    // line ends after 200: the opening tag of 11 characters and 189 fillers.
    const std::string body = "<ErrorInfo>" + std::string(300, 'e') + "</ErrorInfo>";
    peers.xsi.set_registrations_reply(test::xml_reply(401, QByteArray::fromStdString(body)));
    const auto answer = devices(peers);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->value, (nlohmann::json{{"status", 401}, {"xml", body}}));
    EXPECT_THAT(peers.log(), HasSubstr("XSI DEVICES (error 401): " + body.substr(0, 200) + "\n"));
}

TEST(XsiGetDevicesTest, RoutingErrorsPassUnchanged)
{
    XsiPeers oauth(false);
    oauth.sign_in("");
    EXPECT_EQ(devices(oauth).error(),
              "Call control is unavailable for this session (no proxy route and no local credentials).");

    // Without an XSI address the request goes to "/v2.0/user/...", which no route can reach.
    XsiPeers unset(false);
    unset.sign_in();
    // Runs after sign_in() because the lambda reaches through s into the session.
    unset.state.session.with([](auto& s) { s->xsi_base_url.clear(); });
    EXPECT_THAT(devices(unset).error(), StartsWith("XSI direct request failed: "));
    // The address is logged even though the request fails, and it shows the path without a host.
    EXPECT_THAT(unset.log(), HasSubstr("XSI DEVICES: /v2.0/user/alice%40example.com/profile/Registrations\n"));
}

}  // namespace
}  // namespace quendal
