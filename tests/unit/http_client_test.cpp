#include <gtest/gtest.h>

#include "context/build_settings.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "tests/fake_service/fake_service.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::FakeService;
using test::Reply;

TEST(HttpClientTest, EveryServiceRequestIdentifiesTheClient)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    service.on("POST", "/v1/quendal/auth", Reply::json(401, R"({"error":"bad"})"));
    service.on("GET", "/v1/quendal/poll", Reply::json(200, R"({"data":{"calls":[]}})"));

    for (const auto& client : {build_http_client(build_settings()), build_stream_client(build_settings())}) {
        auto signed_in = QCoro::waitFor(client->send(HttpRequest{.method = "GET",
                                                                 .url = service.base_url().toStdString() + "poll",
                                                                 .headers = {bearer("tok")},
                                                                 .body = {},
                                                                 .timeout = 8s}));
        ASSERT_TRUE(signed_in.has_value()) << signed_in.error().message;
        EXPECT_EQ(signed_in->status, 200);
        auto refused = QCoro::waitFor(client->send(HttpRequest{.method = "POST",
                                                               .url = service.base_url().toStdString() + "auth",
                                                               .headers = {{"Content-Type", "application/json"}},
                                                               .body = "{}",
                                                               .timeout = 8s}));
        ASSERT_TRUE(refused.has_value()) << "a refusal is an answer, not a transport error";
        EXPECT_EQ(refused->status, 401);
        EXPECT_EQ(refused->body, R"({"error":"bad"})");
    }

    ASSERT_EQ(service.requests().size(), 4u);
    for (const auto& r : service.requests()) {
        EXPECT_EQ(r.header("x-quendal-client"), QByteArray::fromStdString(build_settings().client_key));
        EXPECT_EQ(r.header("user-agent").toStdString(), "Quendal/" + std::string(kVersion) + " (Linux)");
    }
    EXPECT_EQ(service.requests()[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(service.requests()[1].header("authorization"), "");
}

TEST(HttpClientTest, TheTimeLimitCoversTheWholeExchange)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    // A peer that keeps sending a byte every 100 ms never trips an idle limit, only a total one.
    Reply slow = Reply::json(200, QByteArray(40, 'x'));
    slow.trickle_bytes = 1;
    slow.trickle_every = 100ms;
    service.on("GET", "/slow", slow);

    auto client = build_http_client(build_settings());
    auto result = QCoro::waitFor(client->send(HttpRequest{.method = "GET",
                                                          .url = service.origin().toStdString() + "/slow",
                                                          .headers = {},
                                                          .body = {},
                                                          .timeout = 600ms}));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().timed_out());
}

TEST(HttpClientTest, AnUnreachablePeerIsAConnectionError)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    const std::string url = service.origin().toStdString() + "/gone";
    service.close();
    auto result = QCoro::waitFor(build_http_client(build_settings())->send(HttpRequest{.url = url, .timeout = 5s}));
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().timed_out());
}

TEST(SessionTokenTest, IsEmptyWhileSignedOut)
{
    AppState state("", std::nullopt, 0, 0);
    AppHandle app{.state = &state};
    EXPECT_EQ(session_token(app), "");
    Session s;
    s.session_token = "abc";
    state.session.set(s);
    EXPECT_EQ(session_token(app), "abc");
    state.session.set(std::nullopt);
    EXPECT_EQ(session_token(app), "");
}

struct EncodeCase {
    std::string text;
    std::string expected;
    friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.text; }
};

class PercentEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, EncodesEverythingButUnreservedBytes)
{
    EXPECT_EQ(percent_encode(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, PercentEncodeTest,
                         ::testing::Values(EncodeCase{"", ""}, EncodeCase{"AZaz09-._~", "AZaz09-._~"},
                                           EncodeCase{" +@:/", "%20%2B%40%3A%2F"}, EncodeCase{"50%", "50%25"},
                                           EncodeCase{"%2B", "%252B"}, EncodeCase{"é", "%C3%A9"},
                                           EncodeCase{"a&b=c", "a%26b%3Dc"}));

}  // namespace
}  // namespace quendal
