#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "calldata/xsi_request.h"
#include "context/identity.h"
#include "tests/support/xsi_peers.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::XsiPeers;
using ::testing::HasSubstr;
using ::testing::Not;

// ---- route choice ---------------------------------------------------------------------------

struct ProxyPathCase {
    std::string url;
    std::string known_host;
    std::optional<std::string> path;
};

class ProxyPathTest : public ::testing::TestWithParam<ProxyPathCase> {};

TEST_P(ProxyPathTest, TakesTheProxyOnlyForTheKnownHostAndPort)
{
    EXPECT_EQ(xsi_proxy_path(GetParam().url, GetParam().known_host), GetParam().path) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    HostForms, ProxyPathTest,
    ::testing::Values(ProxyPathCase{"https://xsi.halverin.com/com.broadsoft.xsi-actions/v2.0/user/a%40b/calls",
                                    "xsi.halverin.com", "/com.broadsoft.xsi-actions/v2.0/user/a%40b/calls"},
                      ProxyPathCase{"http://xsi.halverin.com/x?y=1", "xsi.halverin.com", "/x?y=1"},
                      ProxyPathCase{"https://xsi.halverin.com", "xsi.halverin.com", ""},
                      ProxyPathCase{"https://xsi.halverin.com?decline=true", "xsi.halverin.com", "?decline=true"},
                      // The host in any letter case, the scheme too.
                      ProxyPathCase{"HTTPS://XSI.Halverin.COM/a", "xsi.halverin.com", "/a"},
                      ProxyPathCase{"https://xsi.halverin.com/a", "XSI.HALVERIN.COM", "/a"},
                      // The scheme's default port written out is the same address.
                      ProxyPathCase{"https://xsi.halverin.com:443/a", "xsi.halverin.com", "/a"},
                      ProxyPathCase{"http://xsi.halverin.com:80/a", "xsi.halverin.com", "/a"},
                      ProxyPathCase{"https://xsi.halverin.com:8443/a", "xsi.halverin.com", std::nullopt},
                      // A known host given with its port (a test build's loopback peer) needs that port exactly.
                      ProxyPathCase{"http://127.0.0.1:9001/a/b", "127.0.0.1:9001", "/a/b"},
                      ProxyPathCase{"http://127.0.0.1:9002/a/b", "127.0.0.1:9001", std::nullopt},
                      ProxyPathCase{"http://127.0.0.1/a/b", "127.0.0.1:9001", std::nullopt},
                      ProxyPathCase{"http://127.0.0.1:90011/a", "127.0.0.1:9001", std::nullopt},
                      ProxyPathCase{"http://[::1]:9001/a", "[::1]:9001", "/a"},
                      // Addresses that merely begin with the known host's text are other hosts.
                      ProxyPathCase{"https://xsi.halverin.com.example.net/a", "xsi.halverin.com", std::nullopt},
                      ProxyPathCase{"https://xsi.halverin.comx/a", "xsi.halverin.com", std::nullopt},
                      ProxyPathCase{"https://xsi.halverin.com@other.example/a", "xsi.halverin.com", std::nullopt},
                      ProxyPathCase{"https://user:pw@xsi.halverin.com/a", "xsi.halverin.com", std::nullopt},
                      ProxyPathCase{"https://other.example/xsi.halverin.com/a", "xsi.halverin.com", std::nullopt},
                      // Other schemes and forms are never the proxy's.
                      ProxyPathCase{"ftp://xsi.halverin.com/a", "xsi.halverin.com", std::nullopt},
                      ProxyPathCase{"wss://xsi.halverin.com/a", "xsi.halverin.com", std::nullopt},
                      ProxyPathCase{"xsi.halverin.com/a", "xsi.halverin.com", std::nullopt},
                      ProxyPathCase{"/v2.0/user/a/calls", "xsi.halverin.com", std::nullopt},
                      ProxyPathCase{"", "xsi.halverin.com", std::nullopt}));

struct CredentialCase {
    std::string user;
    std::string password;
    std::string credential;
};

class BasicCredentialTest : public ::testing::TestWithParam<CredentialCase> {};

TEST_P(BasicCredentialTest, EncodesUserColonPassword)
{
    EXPECT_EQ(xsi_basic_credential(GetParam().user, GetParam().password), GetParam().credential);
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, BasicCredentialTest,
    ::testing::Values(CredentialCase{"alice@example.com", "s3cret", "Basic YWxpY2VAZXhhbXBsZS5jb206czNjcmV0"},
                      // Without a password only the user and the colon are encoded.
                      CredentialCase{"alice@example.com", "", "Basic YWxpY2VAZXhhbXBsZS5jb206"},
                      CredentialCase{"a", "", "Basic YTo="}, CredentialCase{"ab", "c", "Basic YWI6Yw=="},
                      CredentialCase{"jürgen", "pässword", "Basic asO8cmdlbjpww6Rzc3dvcmQ="}));

struct ProxyBodyCase {
    XsiRequest request;
    std::string path;
    std::string body;
};

class ProxyBodyTest : public ::testing::TestWithParam<ProxyBodyCase> {};

TEST_P(ProxyBodyTest, IsCompactWithSortedKeys)
{
    EXPECT_EQ(xsi_proxy_body(GetParam().request, GetParam().path), GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ProxyBodyTest,
    ::testing::Values(
        ProxyBodyCase{XsiRequest{.session_token = "t", .method = "GET", .xsi_user = "a@b", .password = "p", .url = {}},
                      "/x/v2.0/user/a%40b/calls",
                      R"({"method":"GET","path":"/x/v2.0/user/a%40b/calls","xsi_authorization":"Basic YUBiOnA="})"},
        // An empty body is no body.
        ProxyBodyCase{XsiRequest{.method = "PUT", .xsi_user = "a", .password = "", .url = {}, .body = ""}, "/c/Talk",
                      R"({"method":"PUT","path":"/c/Talk","xsi_authorization":"Basic YTo="})"},
        ProxyBodyCase{XsiRequest{.method = "PUT", .xsi_user = "a", .password = "", .url = {}, .body = "<a x=\"1\"/>"},
                      "/c", R"({"body":"<a x=\"1\"/>","method":"PUT","path":"/c","xsi_authorization":"Basic YTo="})"},
        // The method is passed as given, whatever its case.
        ProxyBodyCase{XsiRequest{.method = "get", .xsi_user = "a", .password = "", .url = {}}, "",
                      R"({"method":"get","path":"","xsi_authorization":"Basic YTo="})"}));

struct DecodeCase {
    std::string bytes;
    std::string content_type;
    std::string text;
};

class DecodeBodyTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBodyTest, DecodesByTheNamedCharacterSet)
{
    EXPECT_EQ(decode_answer_body(GetParam().bytes, GetParam().content_type), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, DecodeBodyTest,
    ::testing::Values(DecodeCase{"caf\xc3\xa9", "", "caf\xc3\xa9"},
                      DecodeCase{"caf\xc3\xa9", "application/xml;charset=UTF-8", "caf\xc3\xa9"},
                      DecodeCase{"caf\xe9", "text/xml; charset=ISO-8859-1", "caf\xc3\xa9"},
                      DecodeCase{"caf\xe9", "text/xml; Charset=\"iso-8859-1\"", "caf\xc3\xa9"},
                      DecodeCase{std::string("\xff\xfe"
                                             "a\0b\0",
                                             6),
                                 "text/plain; charset=utf-16", "ab"},
                      // Unknown or missing sets read as UTF-8; bytes that are not UTF-8 become U+FFFD.
                      DecodeCase{"caf\xc3\xa9", "text/xml; charset=x-no-such-set", "caf\xc3\xa9"},
                      DecodeCase{"a\xff"
                                 "b",
                                 "application/xml",
                                 "a\xef\xbf\xbd"
                                 "b"}));

// ---- the two routes on loopback sockets ------------------------------------------------------

XsiRequest request_for(const XsiPeers& peers, const std::string& method, const std::string& rest,
                       const std::string& password = "s3cret")
{
    const Session s = peers.session(password);
    return XsiRequest{.session_token = s.session_token,
                      .method = method,
                      .xsi_user = s.xsi_user_id,
                      .password = s.password,
                      .url = s.xsi_base_url + "/v2.0/user/alice%40example.com" + rest};
}

XsiResult send(XsiPeers& peers, XsiRequest request)
{
    return QCoro::waitFor(xsi_request(std::move(request), peers.context.settings));
}

TEST(XsiRequestTest, KnownHostTravelsThroughTheServiceProxy)
{
    XsiPeers peers(true);
    peers.xsi.set_calls({{.call_id = "callhalf-1:0", .remote_number = "tel:+15551234567"}});

    auto answer = send(peers, request_for(peers, "GET", "/calls"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_THAT(answer->body, HasSubstr("<callId>callhalf-1:0</callId>"));

    const auto posts = peers.service.requests_to("/v1/quendal/xsi/proxy");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].header("authorization"), "Bearer tok-123");
    EXPECT_EQ(posts[0].header("content-type"), "application/json");
    EXPECT_EQ(posts[0].header("user-agent").toStdString(), "Quendal/" + std::string(kVersion) + " (Linux)");
    EXPECT_FALSE(posts[0].header("x-quendal-client").isEmpty());
    EXPECT_EQ(posts[0].body,
              R"({"method":"GET","path":"/com.broadsoft.xsi-actions/v2.0/user/alice%40example.com/calls",)"
              R"("xsi_authorization":"Basic YWxpY2VAZXhhbXBsZS5jb206czNjcmV0"})");

    ASSERT_EQ(peers.xsi.requests().size(), 1u);
    EXPECT_TRUE(peers.xsi.requests()[0].via_proxy);
    EXPECT_EQ(peers.xsi.requests()[0].authorization, "Basic YWxpY2VAZXhhbXBsZS5jb206czNjcmV0");
    EXPECT_THAT(peers.log(), HasSubstr("XSI GET (proxy): status=200 body_len=" + std::to_string(answer->body.size())));
}

TEST(XsiRequestTest, OtherHostsAreAskedDirectlyWithBasicCredentialsOnly)
{
    XsiPeers peers(false);
    peers.xsi.set_calls({{.call_id = "7:0"}});

    for (const std::string method : {"GET", "PUT", "DELETE"}) {
        const std::string rest = method == "GET" ? "/calls" : method == "PUT" ? "/calls/7%3A0/Talk" : "/calls/7%3A0";
        auto answer = send(peers, request_for(peers, method, rest));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->status, 200) << method;
        EXPECT_THAT(peers.log(), HasSubstr("XSI " + method + " (direct): status=200"));
    }

    EXPECT_TRUE(peers.service.requests().empty());
    const auto& seen = peers.xsi.server().requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.header("authorization"), "Basic YWxpY2VAZXhhbXBsZS5jb206czNjcmV0");
        EXPECT_EQ(r.header("accept"), "application/xml");
        EXPECT_EQ(r.header("x-quendal-client"), "") << "the XSI server is not the service";
        EXPECT_THAT(r.header("user-agent").toStdString(), Not(HasSubstr("Quendal")));
        EXPECT_EQ(r.header("content-type"), "");
    }
    EXPECT_FALSE(seen[0].headers.contains("content-length"))
        << "a GET without a body carries no length: " << seen[0].header("content-length").toStdString();
    EXPECT_EQ(seen[1].header("content-length"), "0");
    EXPECT_EQ(seen[2].header("content-length"), "0");
    EXPECT_EQ(seen[1].path, peers.xsi.user_path() + "/calls/7%3A0/Talk");
}

// The Basic password goes direct only over TLS: a plain address elsewhere is refused unasked, and a
// failing proxy for a plain address of the known host does not fall back to it.
TEST(XsiRequestTest, APlainAddressNeverCarriesThePassword)
{
    XsiPeers peers(true);
    peers.service.on("POST", "/v1/quendal/xsi/proxy", Reply::json(502, R"({"error":"XSI_UPSTREAM_DOWN"})"));
    BuildSettings settings = peers.context.settings;
    settings.known_xsi_host = "xsi.example.test";
    XsiRequest request = request_for(peers, "GET", "/calls");

    for (const std::string url : {"http://xsi.example.test/com.broadsoft.xsi-actions/v2.0/user/a/calls",
                                  "http://other.example.test/com.broadsoft.xsi-actions/v2.0/user/a/calls"}) {
        request.url = url;
        auto answer = QCoro::waitFor(xsi_request(request, settings));
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error(), "Call control is unavailable: the call-control address is not secure.") << url;
    }
    EXPECT_EQ(peers.service.requests_to("/v1/quendal/xsi/proxy").size(), 1u) << "the known host still tries the proxy";
    EXPECT_THAT(peers.log(), HasSubstr("XSI GET (direct): refused, the address is not https"));
    EXPECT_TRUE(peers.xsi.server().requests().empty());
}

TEST(XsiRequestTest, DirectBodyIsSentAsXml)
{
    XsiPeers peers(false);
    peers.xsi.set_calls({{.call_id = "7"}});
    XsiRequest request = request_for(peers, "PUT", "/calls/7/Hold");
    request.body = "<Hold/>";
    auto answer = send(peers, request);
    ASSERT_TRUE(answer) << answer.error();
    const auto& seen = peers.xsi.server().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("content-type"), "application/xml");
    EXPECT_EQ(seen[0].body, "<Hold/>");
}

// How the proxy endpoint answers, and what the request then comes to.
struct RouteCase {
    std::string name;
    bool through_proxy;
    std::string password;
    std::function<void(XsiPeers&)> script;
    // The outcome: an XSI status, or an error text (matched as a prefix).
    std::optional<int> status;
    std::string error_prefix;
    bool asked_directly;
    std::string log_line;
};

class XsiRouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(XsiRouteTest, EndsAsTheRoutingRulesSay)
{
    const RouteCase& c = GetParam();
    XsiPeers peers(c.through_proxy);
    peers.xsi.set_calls({{.call_id = "1"}});
    XsiRequest request = request_for(peers, "GET", "/calls", c.password);
    if (c.script)
        c.script(peers);

    auto answer = send(peers, request);
    if (c.status) {
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->status, *c.status);
    } else {
        ASSERT_FALSE(answer) << "status " << answer->status;
        EXPECT_THAT(answer.error(), ::testing::StartsWith(c.error_prefix));
    }
    EXPECT_EQ(!peers.xsi.server().requests().empty(), c.asked_directly);
    if (!c.log_line.empty()) {
        EXPECT_THAT(peers.log(), HasSubstr(c.log_line));
    }
}

const auto kUpstreamDown = [](XsiPeers& p) { test::fail_xsi_proxy(p.service, "TIMEOUT"); };
const auto kProxyGone = [](XsiPeers& p) {
    Reply dropped;
    dropped.drop = true;
    p.service.on("POST", "/v1/quendal/xsi/proxy", dropped);
};

INSTANTIATE_TEST_SUITE_P(
    Routes, XsiRouteTest,
    ::testing::Values(
        RouteCase{"ProxyWithPassword", true, "pw", nullptr, 200, "", false, "XSI GET (proxy): status=200"},
        RouteCase{"ProxyWithoutPassword", true, "", nullptr, 200, "", false, "XSI GET (proxy): status=200"},
        RouteCase{"OtherHostWithoutPassword", false, "", nullptr, std::nullopt,
                  "Call control is unavailable for this session (no proxy route and no local credentials).", false, ""},
        RouteCase{"UpstreamFailureFallsBackToDirect", true, "pw", kUpstreamDown, 200, "", true,
                  "XSI proxy failed, falling back to direct (GET): proxy upstream error: "
                  "{\"error\":\"XSI_UPSTREAM_TIMEOUT\""},
        RouteCase{"UpstreamFailureWithoutPassword", true, "", kUpstreamDown, std::nullopt,
                  "Call control is temporarily unavailable (server proxy unreachable: proxy upstream error: "
                  "{\"error\":\"XSI_UPSTREAM_TIMEOUT\",\"detail\":\"call-control host failed\"}). Please try again "
                  "in a moment.",
                  false,
                  "XSI proxy failed and no local BW credentials (OAuth session), not falling back to direct (GET): "
                  "proxy upstream error: "},
        RouteCase{"BadGatewayWithoutMarkerIsAnAnswer", true, "pw",
                  [](XsiPeers& p) {
                      p.service.on("POST", "/v1/quendal/xsi/proxy", Reply::json(502, R"({"error":"bad gateway"})"));
                  },
                  502, "", false, "XSI GET (proxy): status=502"},
        RouteCase{"RefusedTokenIsAnAnswer", true, "pw",
                  [](XsiPeers& p) {
                      p.service.on("POST", "/v1/quendal/xsi/proxy", Reply::json(401, R"({"error":"unauthorized"})"));
                  },
                  401, "", false, "XSI GET (proxy): status=401"},
        RouteCase{"TransportErrorFallsBackToDirect", true, "pw", kProxyGone, 200, "", true,
                  "XSI proxy failed, falling back to direct (GET): network: "},
        RouteCase{"TransportErrorWithoutPassword", true, "", kProxyGone, std::nullopt,
                  "Call control is temporarily unavailable (server proxy unreachable: network: ", false,
                  "not falling back to direct (GET): network: "},
        RouteCase{"FallbackThatFailsTooReportsTheDirectError", true, "pw",
                  [](XsiPeers& p) {
                      kProxyGone(p);
                      p.xsi.server().close();
                  },
                  std::nullopt, "XSI direct request failed: ", false,
                  "XSI proxy failed, falling back to direct (GET): network: "},
        RouteCase{"DirectTransportError", false, "pw", [](XsiPeers& p) { p.xsi.server().close(); }, std::nullopt,
                  "XSI direct request failed: ", false, ""}),
    [](const auto& info) { return info.param.name; });

TEST(XsiRequestTest, LowerCaseMethodPassesTheProxyButNotTheDirectRoute)
{
    XsiPeers proxied(true);
    auto relayed = send(proxied, request_for(proxied, "get", "/calls"));
    ASSERT_TRUE(relayed) << relayed.error();
    ASSERT_EQ(proxied.xsi.requests().size(), 1u);
    EXPECT_EQ(proxied.xsi.requests()[0].method, "get");

    XsiPeers direct(false);
    auto refused = send(direct, request_for(direct, "get", "/calls"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "XSI direct: unsupported method get");
    EXPECT_TRUE(direct.xsi.server().requests().empty());
}

TEST(XsiRequestTest, FallbackUsesTheFullAddressNotTheProxyPath)
{
    XsiPeers peers(true);
    peers.xsi.set_calls({{.call_id = "1"}});
    kUpstreamDown(peers);
    auto answer = send(peers, request_for(peers, "GET", "/calls?x=1"));
    ASSERT_TRUE(answer) << answer.error();
    const auto& seen = peers.xsi.server().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, peers.xsi.user_path() + "/calls");
    EXPECT_EQ(seen[0].query, "x=1");
    EXPECT_EQ(seen[0].header("authorization"), "Basic YWxpY2VAZXhhbXBsZS5jb206czNjcmV0");
}

TEST(XsiRequestTest, AnswerBodiesAreDecodedByTheirCharset)
{
    XsiPeers peers(false);
    Reply latin;
    latin.body = "<summary>Caf\xe9</summary>";
    latin.headers.emplace_back("Content-Type", "application/xml; charset=ISO-8859-1");
    peers.xsi.set_calls_reply(latin);
    auto answer = send(peers, request_for(peers, "GET", "/calls"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->body, "<summary>Caf\xc3\xa9</summary>");
}

TEST(XsiRequestTest, DirectRequestsEndAfterTenSeconds)
{
    XsiPeers peers(false);
    Reply hang;
    hang.hang = true;
    peers.xsi.set_calls_reply(hang);
    QElapsedTimer timer;
    timer.start();
    auto answer = send(peers, request_for(peers, "GET", "/calls"));
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), ::testing::StartsWith("XSI direct request failed: "));
    EXPECT_GE(timer.elapsed(), 9'400) << "coarse timers may fire up to 5% early";
}

TEST(XsiRequestTest, ProxyAttemptsEndAfterFifteenSeconds)
{
    XsiPeers peers(true);
    Reply hang;
    hang.hang = true;
    peers.service.on("POST", "/v1/quendal/xsi/proxy", hang);
    QElapsedTimer timer;
    timer.start();
    auto answer = send(peers, request_for(peers, "GET", "/calls", ""));
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), HasSubstr("(server proxy unreachable: network: "));
    EXPECT_GE(timer.elapsed(), 14'200) << "coarse timers may fire up to 5% early";
}

TEST(XsiRequestTest, CredentialsNeverFollowARedirectToAnotherHost)
{
    XsiPeers peers(false);
    test::FakeService elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.on("GET", "/x", Reply::json(200, "{}"));
    Reply moved;
    moved.status = 302;
    moved.headers.emplace_back("Location", elsewhere.origin() + "/x");
    peers.xsi.set_calls_reply(moved);

    auto answer = send(peers, request_for(peers, "GET", "/calls"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 302) << "the redirect stands as the answer";
    EXPECT_TRUE(elsewhere.requests().empty());

    // On the same server the redirect is followed, credentials included.
    peers.xsi.server().on("GET", "/moved", test::xml_reply(200, "<Calls/>"));
    moved.headers = {{"Location", peers.xsi.server().origin() + "/moved"}};
    peers.xsi.set_calls_reply(moved);
    auto followed = send(peers, request_for(peers, "GET", "/calls"));
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "<Calls/>");
    EXPECT_EQ(peers.xsi.server().requests_to("/moved").at(0).header("authorization"),
              "Basic YWxpY2VAZXhhbXBsZS5jb206czNjcmV0");
}

}  // namespace
}  // namespace quendal
