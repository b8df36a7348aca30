/*
 * Runs the HTTP client against FakeService, a scripted server, and checks what arrives on both
 * sides. A test registers replies by method and path, sends a request through a built client,
 * blocks in QCoro::waitFor and then inspects the result. That result has two layers: an error
 * means that no usable answer came, while a value holds whatever status the server gave, refusals
 * and redirects included. The last tests need no network and cover the session token lookup and
 * percent encoding.
 */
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

    // Both builders must yield the same type for this braced list to compile. Each client sends
    // the same pair of requests, so the checks on the recorded headers cover both.
    for (const auto& client : {build_http_client(build_settings()), build_stream_client(build_settings())}) {
        // base_url() already ends in a slash after the versioned prefix, so "poll" is appended
        // bare; origin() has no trailing slash and needs "/slow".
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

    // Two clients times two requests gives four. This has to be an ASSERT, because the indexing
    // further down would run past the end of a shorter list.
    ASSERT_EQ(service.requests().size(), 4u);
    for (const auto& r : service.requests()) {
        EXPECT_EQ(r.header("x-quendal-client"), QByteArray::fromStdString(build_settings().client_key));
        EXPECT_EQ(r.header("user-agent").toStdString(), "Quendal/" + std::string(kVersion) + " (Linux)");
    }
    // Requests 0 and 1 both come from the first client. The second one was sent without a bearer
    // header, so an empty value here shows that the token does not stick to the client between
    // requests.
    EXPECT_EQ(service.requests()[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(service.requests()[1].header("authorization"), "");
}

TEST(HttpClientTest, TheTimeLimitCoversTheWholeExchange)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    // A peer that keeps sending a byte every 100 ms never trips an idle limit, only a total one.
    Reply slow = Reply::json(200, QByteArray(40, 'x'));
    // One byte per 100 ms makes the 40-byte body last about 4 s. The 600 ms limit below therefore
    // expires after roughly six bytes, while data is still flowing.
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

// A request's credentials travel in a header (client key, bearer token) or in its body (the
// sign-in's password): whichever it carries, a redirect to another origin is not followed.
TEST(HttpClientTest, ARedirectToAnotherOriginIsNotFollowedWithOrWithoutAnAuthorizationHeader)
{
    FakeService service;
    FakeService elsewhere;
    ASSERT_TRUE(service.listen());
    ASSERT_TRUE(elsewhere.listen());
    // The other origin would answer with 200, so a client that followed the redirect would show it
    // twice: in the status and in the list of recorded requests.
    elsewhere.on("POST", "/auth", Reply::json(200, "{}"));
    elsewhere.on("GET", "/poll", Reply::json(200, "{}"));
    Reply moved;
    // 307 keeps the method and body, so following it would post the password again. The 302 below
    // covers a GET, where the bearer header is what would travel.
    moved.status = 307;
    moved.headers.emplace_back("Location", elsewhere.origin() + "/auth");
    service.on("POST", "/v1/quendal/auth", moved);
    Reply moved_poll;
    moved_poll.status = 302;
    moved_poll.headers.emplace_back("Location", elsewhere.origin() + "/poll");
    service.on("GET", "/v1/quendal/poll", moved_poll);
    auto client = build_http_client(build_settings());

    auto sign_in = QCoro::waitFor(client->send(HttpRequest{.method = "POST",
                                                           .url = service.base_url().toStdString() + "auth",
                                                           .headers = {{"Content-Type", "application/json"}},
                                                           .body = R"({"password":"s3cret","user_id":"a"})",
                                                           .timeout = 8s}));
    auto poll = QCoro::waitFor(client->send(HttpRequest{.method = "GET",
                                                        .url = service.base_url().toStdString() + "poll",
                                                        .headers = {bearer("tok")},
                                                        .body = {},
                                                        .timeout = 8s}));

    ASSERT_TRUE(sign_in.has_value()) << sign_in.error().message;
    EXPECT_EQ(sign_in->status, 307) << "the redirect stands as the answer";
    ASSERT_TRUE(poll.has_value()) << poll.error().message;
    EXPECT_EQ(poll->status, 302);
    // The statuses alone do not prove that nothing was sent; the empty request list of the second
    // server does.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpClientTest, ARedirectWithinTheOriginIsFollowed)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    Reply moved;
    moved.status = 302;
    // The target is a different path on the same origin. Since "poll" itself answers 302, a final
    // 200 can only come from "poll2".
    moved.headers.emplace_back("Location", service.origin() + "/v1/quendal/poll2");
    service.on("GET", "/v1/quendal/poll", moved);
    service.on("GET", "/v1/quendal/poll2", Reply::json(200, R"({"data":{"calls":[]}})"));

    // The client is a temporary, which lives until the end of the full expression. Waiting inside
    // that same expression keeps it alive until the answer is in; storing the task and waiting
    // later would not.
    auto answer = QCoro::waitFor(build_http_client(build_settings())
                                     ->send(HttpRequest{.method = "GET",
                                                        .url = service.base_url().toStdString() + "poll",
                                                        .headers = {bearer("tok")},
                                                        .body = {},
                                                        .timeout = 8s}));
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
}

// An answer over the request's size limit fails, whether the peer announces its length or trickles.
TEST(HttpClientTest, AnAnswerOverItsSizeLimitFails)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    service.on("GET", "/big", Reply::json(200, QByteArray(4096, 'x')));
    Reply trickle = Reply::json(200, QByteArray(4096, 'y'));
    // Two portions of 512 bytes reach exactly 1024, which is still allowed; the third one crosses
    // the limit, long before all 4096 bytes have been sent.
    trickle.trickle_bytes = 512;
    trickle.trickle_every = 10ms;
    service.on("GET", "/trickle", trickle);
    service.on("GET", "/small", Reply::json(200, QByteArray(1024, 'z')));
    auto client = build_http_client(build_settings());
    // Sends a GET with a 1024-byte limit and blocks for the result. The path must begin with a
    // slash, because it is appended directly to the origin.
    auto get = [&](const char* path) {
        HttpRequest request{.method = "GET", .url = service.origin().toStdString() + path, .timeout = 8s};
        request.max_body_bytes = 1024;
        return QCoro::waitFor(client->send(std::move(request)));
    };

    for (const char* path : {"/big", "/trickle"}) {
        auto answer = get(path);
        ASSERT_FALSE(answer.has_value()) << path;
        // The text names the limit and not the size of the answer, so both ways of exceeding it
        // give the same message.
        EXPECT_EQ(answer.error().message, "the answer is larger than 1024 bytes") << path;
    }
    auto small = get("/small");
    ASSERT_TRUE(small.has_value()) << small.error().message;
    // A body of exactly 1024 bytes passes, so the limit is inclusive.
    EXPECT_EQ(small->body.size(), 1024u);
}

TEST(HttpClientTest, AnUnreachablePeerIsAConnectionError)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    // The address is read while the service still listens; after close() it points to a place
    // where nobody answers.
    const std::string url = service.origin().toStdString() + "/gone";
    service.close();
    auto result = QCoro::waitFor(build_http_client(build_settings())->send(HttpRequest{.url = url, .timeout = 5s}));
    ASSERT_FALSE(result.has_value());
    // Callers tell the two failures apart through timed_out(), so a refused connection must not be
    // reported as an expired limit.
    EXPECT_FALSE(result.error().timed_out());
}

TEST(SessionTokenTest, IsEmptyWhileSignedOut)
{
    AppState state("", std::nullopt, 0, 0);
    // The handle only points to the state, so the state has to outlive it. Each session_token()
    // call reads the current session, which is why the later set() calls show through the same
    // handle.
    AppHandle app{.state = &state};
    EXPECT_EQ(session_token(app), "");
    Session s;
    s.session_token = "abc";
    state.session.set(s);
    EXPECT_EQ(session_token(app), "abc");
    // Signing out must clear the token again; a copy remembered from the signed-in phase would
    // fail here.
    state.session.set(std::nullopt);
    EXPECT_EQ(session_token(app), "");
}

// One input and its encoded form. GoogleTest finds PrintTo through the argument's type and prints
// the text instead of a dump of the object's bytes.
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

// An existing escape is encoded again ("%2B" becomes "%252B"), so a value must be encoded exactly
// once. Encoding works on bytes: "é" is two bytes in UTF-8 and gives "%C3%A9", which relies on
// this source being read as UTF-8. A space becomes "%20", not "+", and hex digits are upper case.
INSTANTIATE_TEST_SUITE_P(Texts, PercentEncodeTest,
                         ::testing::Values(EncodeCase{"", ""}, EncodeCase{"AZaz09-._~", "AZaz09-._~"},
                                           EncodeCase{" +@:/", "%20%2B%40%3A%2F"}, EncodeCase{"50%", "50%25"},
                                           EncodeCase{"%2B", "%252B"}, EncodeCase{"é", "%C3%A9"},
                                           EncodeCase{"a&b=c", "a%26b%3Dc"}));

}  // namespace
}  // namespace quendal
