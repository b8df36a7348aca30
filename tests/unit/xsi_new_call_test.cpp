#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dial_number.h"
#include "calldata/xsi_new_call.h"
#include "core/settings_file.h"
#include "tests/support/xsi_fixtures.h"
#include "tests/support/xsi_peers.h"

namespace quendal {
namespace {

using test::XsiPeers;
using ::testing::HasSubstr;

using Outcome = std::expected<void, std::string>;

class XsiNewCallTest : public ::testing::TestWithParam<bool> {};

// The user's own phone is asked to call the number: one POST to ".../calls/new" with the address
// percent-encoded, on the route every XSI request takes.
TEST_P(XsiNewCallTest, PostsTheNewCallWithTheEncodedAddress)
{
    XsiPeers peers(GetParam());
    peers.sign_in();

    const Outcome outcome = QCoro::waitFor(xsi_new_call(peers.handle(), "tel:+442079460958"));
    ASSERT_TRUE(outcome) << outcome.error();

    const auto& seen = peers.xsi.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, peers.xsi.user_path() + "/calls/new");
    EXPECT_EQ(seen[0].query, "address=tel%3A%2B442079460958");
    EXPECT_EQ(seen[0].via_proxy, GetParam());
    EXPECT_EQ(peers.xsi.new_call_addresses(), std::vector<QByteArray>{"tel:+442079460958"});
    EXPECT_THAT(peers.log(), HasSubstr("XSI NEW CALL RESPONSE: status=201 "));
}

INSTANTIATE_TEST_SUITE_P(Routes, XsiNewCallTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThroughProxy" : "Direct"; });

struct RefusalCase {
    std::string name;
    int status;
    QByteArray body;
    std::string text;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class XsiNewCallRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The platform's refusal reaches the user in its own words when its answer names them.
TEST_P(XsiNewCallRefusalTest, SaysWhyTheCallWasNotPlaced)
{
    const RefusalCase& c = GetParam();
    XsiPeers peers(false);
    peers.sign_in();
    peers.xsi.set_new_call_reply(test::xml_reply(c.status, c.body));

    const Outcome outcome = QCoro::waitFor(xsi_new_call(peers.handle(), "1088"));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, XsiNewCallRefusalTest,
    ::testing::Values(RefusalCase{"ErrorInfo", 400,
                                  QByteArray::fromStdString(test::xsi_fixture("new_call_refused.xml")),
                                  "Call not placed (400): [Error 110832] Outgoing call to this destination is barred"},
                      RefusalCase{"StatusAlone", 403, "", "Call not placed: the phone system refused the call (403)."},
                      RefusalCase{"NotXml", 500, "<html><body>oops</body></html>",
                                  "Call not placed: the phone system refused the call (500)."}),
    [](const auto& info) { return info.param.name; });

TEST(XsiNewCallSessionTest, NeedsASignedInSessionWithXsi)
{
    XsiPeers peers(false);
    EXPECT_EQ(QCoro::waitFor(xsi_new_call(peers.handle(), "1088")).error(), "No active session");
    EXPECT_TRUE(peers.xsi.requests().empty());
}

// The one road of "call this number": the number read in the user's region, then the new call;
// signed out or unreadable, nothing reaches the platform.
TEST(DialNumberCommandTest, ReadsTheNumberInTheUsersRegionAndPlacesTheCall)
{
    XsiPeers peers(false);
    peers.sign_in();
    ASSERT_TRUE(save_settings(peers.handle(), R"({"phone_region": "GB"})"));

    const Outcome placed = QCoro::waitFor(dial_number(peers.handle(), "020 7946 0958"));
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(peers.xsi.new_call_addresses(), std::vector<QByteArray>{"tel:+442079460958"});

    const Outcome rejected = QCoro::waitFor(dial_number(peers.handle(), "tel:+44 12"));
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error(), "Not dialled: +44 12 is not a phone number that can be dialled (region GB).");
    EXPECT_EQ(peers.xsi.new_call_addresses().size(), 1u);
}

TEST(DialNumberCommandTest, SignedOutSaysSoAndSendsNothing)
{
    XsiPeers peers(false);
    const Outcome outcome = QCoro::waitFor(dial_number(peers.handle(), "+442079460958"));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), kDialSignedOut);
    EXPECT_TRUE(peers.xsi.requests().empty());
}

}  // namespace
}  // namespace quendal
