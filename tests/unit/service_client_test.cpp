/*
 * Tests the service client's helpers by direct calls, and its HTTP behaviour over a real loopback
 * socket. The peer lives in the test's own thread: send() runs the Qt event loop until the
 * client's coroutine ends, and in that loop the peer accepts the connection, gathers the request,
 * records it and answers. A test therefore looks at the recorded requests only after send() has
 * returned.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "app/app_state.h"
#include "app/service_client.h"
#include "context/build_settings.h"

namespace quendal {
namespace {

struct EncodeCase {
    std::string text;
    std::string encoded;
};

class PercentEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, KeepsOnlyUnreservedBytes)
{
    EXPECT_EQ(percent_encode(GetParam().text), GetParam().encoded);
}

// Encoding goes byte by byte, so a two-byte UTF-8 letter gives two escapes and the three-byte euro
// sign gives three. An escape already in the input is encoded again: %41 becomes %2541. The case
// with a zero byte passes the length 2, because a string made from the bare literal would end at
// that byte.
INSTANTIATE_TEST_SUITE_P(Texts, PercentEncodeTest,
                         ::testing::Values(EncodeCase{"", ""}, EncodeCase{"AZaz09-._~", "AZaz09-._~"},
                                           EncodeCase{" ", "%20"}, EncodeCase{"+", "%2B"}, EncodeCase{"@", "%40"},
                                           EncodeCase{":", "%3A"}, EncodeCase{"/", "%2F"},
                                           EncodeCase{"a b&c=d?e#f", "a%20b%26c%3Dd%3Fe%23f"},
                                           EncodeCase{"%41", "%2541"}, EncodeCase{"é", "%C3%A9"},
                                           EncodeCase{"€", "%E2%82%AC"}, EncodeCase{std::string("\0\x7f", 2), "%00%7F"},
                                           EncodeCase{"+1 (555) 010-2000", "%2B1%20%28555%29%20010-2000"}));

// The token is looked up in the state at each call, so a change of session shows in the next call.
// No session gives an empty text, not an error.
TEST(SessionTokenTest, FollowsTheSessionInMemory)
{
    AppState state(std::nullopt, 0, 0);
    const AppHandle app{.state = &state};
    EXPECT_EQ(session_token(app), "");
    Session s;
    s.session_token = "tok-9";
    state.session.set(s);
    EXPECT_EQ(session_token(app), "tok-9");
    state.session.set(std::nullopt);  // signed out, whatever the file still says
    EXPECT_EQ(session_token(app), "");
}

TEST(ServiceIdentityTest, UserAgentNamesTheVersionAndSystem)
{
    EXPECT_EQ(service_user_agent(), "Quendal/0.11.5 (Linux)");
    const HttpClient client = build_http_client();
    EXPECT_EQ(client.user_agent(), "Quendal/0.11.5 (Linux)");
    // The key is compared with the build settings and not with a literal, so the test holds
    // whatever key the build carries. The whole list is compared, so an additional default header
    // would fail here.
    EXPECT_EQ(client.default_headers(), (std::vector<HttpHeader>{{"X-Quendal-Client", build_settings().client_key}}));
    EXPECT_EQ(build_stream_client().default_headers(), client.default_headers());
    EXPECT_TRUE(HttpClient().default_headers().empty());
}

// A loopback HTTP peer: records each request's head and body, and answers with a fixed status and body,
// or with a head and then one byte of the body every 50 ms, never finishing.
class LoopbackPeer {
public:
    struct Seen {
        std::string request_line;
        std::map<std::string, std::string> headers;  // lower-case names
        std::string body;
    };

    explicit LoopbackPeer(int status = 200, std::string body = "ok", bool trickle = false)
        : status_(status), body_(std::move(body)), trickle_(trickle)
    {
        // Port 0 lets the system choose a free port, which url() reads back from the server.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied until
            // it gives null. Each socket is the context of its own handler, which ends the
            // connection when the socket is destroyed.
            while (QTcpSocket* socket = server_.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { on_data(socket); });
        });
    }

    std::string url(const std::string& path = "/v1/check") const
    {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }

    // A request is added before its answer is written, so once a client has its answer the entry
    // is here. Entries stand in the order in which the requests were completed.
    std::vector<Seen> seen;

private:
    // TCP may deliver a request in pieces of any size. The bytes gather per socket, and the
    // function returns early until first the head and then the body is complete; the head is
    // parsed afresh on each later call, so a partial pass leaves nothing behind but the buffer.
    void on_data(QTcpSocket* socket)
    {
        auto& buffer = buffers_[socket];
        buffer += socket->readAll().toStdString();
        const auto head_end = buffer.find("\r\n\r\n");
        if (head_end == std::string::npos)
            return;
        Seen request;
        std::size_t line_start = 0;
        std::size_t length = 0;
        // The search for a line end cannot fail here: the blank-line mark at head_end itself
        // begins with one. After the last header line, line_start becomes head_end + 2, which ends
        // the loop.
        for (bool first = true; line_start < head_end; first = false) {
            const auto line_end = buffer.find("\r\n", line_start);
            const std::string line = buffer.substr(line_start, line_end - line_start);
            line_start = line_end + 2;
            if (first) {
                request.request_line = line;
                continue;
            }
            const auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            // HTTP header names ignore case, so lowering them lets tests look them up in one
            // spelling. The cast to unsigned char is needed because tolower is undefined for
            // negative values.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            // Without this header the length stays 0, so a GET is complete as soon as its head is.
            if (name == "content-length")
                length = std::stoul(request.headers[name]);
        }
        // The 4 is the blank-line mark between head and body. With head_end at 100 and a body of 7
        // bytes, the request is complete at 111 bytes.
        if (buffer.size() < head_end + 4 + length)
            return;
        request.body = buffer.substr(head_end + 4, length);
        // Only this request's bytes are taken out, so the start of a next one on the same
        // connection stays in the buffer.
        buffer.erase(0, head_end + 4 + length);
        seen.push_back(std::move(request));

        // At one byte every 50 ms the promised 100000 bytes would take 5000 seconds, so the answer
        // outlasts the test's time limit. The timer is a child of the socket and is destroyed with
        // it.
        if (trickle_) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n");
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(50);
            return;
        }
        // The length is taken from the body, so the client can tell where the answer ends while
        // the connection stays open.
        const std::string answer =
            "HTTP/1.1 " + std::to_string(status_) +
            " Status\r\nContent-Type: text/plain\r\nX-Answer: yes\r\nContent-Length: " + std::to_string(body_.size()) +
            "\r\n\r\n" + body_;
        socket->write(answer.data(), static_cast<qint64>(answer.size()));
    }

    QTcpServer server_;
    int status_;
    std::string body_;
    bool trickle_;
    std::map<QTcpSocket*, std::string> buffers_;
};

// Waiting must run the event loop, since the peer is served by the same thread: a plain blocking
// wait would never see an answer.
HttpResult send(const HttpClient& client, HttpRequest request)
{
    return QCoro::waitFor(client.send(std::move(request)));
}

TEST(HttpClientTest, EveryServiceRequestCarriesTheClientHeaderAndUserAgent)
{
    LoopbackPeer peer;
    const HttpClient client = build_http_client();

    ASSERT_TRUE(send(client, {.url = peer.url()}));
    ASSERT_TRUE(send(client, {.method = "POST",
                              .url = peer.url("/v1/auth"),
                              .headers = {{"Content-Type", "application/json"}, bearer_header("tok-1")},
                              .body = R"({"a":1})"}));
    ASSERT_TRUE(send(build_stream_client(), {.url = peer.url("/v1/poll")}));

    // The count is asserted first because the checks below index into the list.
    ASSERT_EQ(peer.seen.size(), 3u);
    for (const auto& request : peer.seen) {
        EXPECT_EQ(request.headers.at("x-quendal-client"), build_settings().client_key) << request.request_line;
        EXPECT_EQ(request.headers.at("user-agent"), "Quendal/0.11.5 (Linux)") << request.request_line;
    }
    EXPECT_EQ(peer.seen[0].request_line, "GET /v1/check HTTP/1.1");
    EXPECT_FALSE(peer.seen[0].headers.contains("authorization"));
    EXPECT_EQ(peer.seen[1].request_line, "POST /v1/auth HTTP/1.1");
    EXPECT_EQ(peer.seen[1].headers.at("authorization"), "Bearer tok-1");
    EXPECT_EQ(peer.seen[1].body, R"({"a":1})");
}

TEST(HttpClientTest, PlainClientSendsNoClientHeader)
{
    LoopbackPeer peer;
    ASSERT_TRUE(send(HttpClient(), {.url = peer.url()}));
    ASSERT_EQ(peer.seen.size(), 1u);
    EXPECT_FALSE(peer.seen[0].headers.contains("x-quendal-client"));
    // With position 0, rfind can match only at the very start, so this asks whether the text
    // begins with that prefix. A request without the header yields an empty text and passes as
    // well.
    EXPECT_NE(peer.seen[0].headers["user-agent"].rfind("Quendal/", 0), 0u);
}

TEST(HttpClientTest, AnyStatusIsAResponse)
{
    LoopbackPeer peer(401, R"({"error":"expired"})");
    // A 401 is still a result with a value; callers must look at the status themselves. The error
    // side is for requests that got no complete response.
    const auto result = send(build_http_client(), {.url = peer.url(), .timeout = std::chrono::seconds(20)});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(result->body, R"({"error":"expired"})");
    EXPECT_EQ(result->header("x-answer"), "yes");
    EXPECT_EQ(result->header("missing"), std::nullopt);
}

TEST(HttpClientTest, TotalTimeLimitEndsATricklingAnswer)
{
    // The peer keeps sending a byte every 50 ms: an idle limit would never fire, the total one must.
    LoopbackPeer peer(200, "", /*trickle=*/true);
    // In 600 ms the peer sends about twelve bytes, each well before an idle limit of ordinary
    // length.
    const auto result = send(build_http_client(), {.url = peer.url(), .timeout = std::chrono::milliseconds(600)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpError::Kind::Timeout);
    EXPECT_EQ(result.error().message, "operation timed out");
}

TEST(HttpClientTest, RefusedConnectionIsAConnectionError)
{
    quint16 port = 0;
    {
        // Listening and then closing at the end of the block yields a port that was free a moment
        // ago, so that connecting to it is refused.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    const auto result = send(build_http_client(), {.url = "http://127.0.0.1:" + std::to_string(port) + "/x",
                                                   .timeout = std::chrono::seconds(20)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpError::Kind::Connection);
    EXPECT_FALSE(result.error().message.empty());
}

TEST(HttpClientTest, AddressesThatCannotBeRequestedAreRefusedWithoutLeakingSecrets)
{
    // Each of these must fail as a bad request, not as a connection error. The ftp one carries a
    // token in its query, which must not turn up in the error message.
    for (const std::string url : {"not an address", "file:///etc/passwd", "ftp://host/x?token=s3cret", ""}) {
        const auto result = send(build_http_client(), {.url = url});
        ASSERT_FALSE(result) << url;
        EXPECT_EQ(result.error().kind, HttpError::Kind::Request) << url;
        EXPECT_EQ(result.error().message.find("s3cret"), std::string::npos);
    }
}

TEST(HttpClientTest, HeaderValuesMustBeVisibleText)
{
    EXPECT_TRUE(is_valid_header_value(std::string(64, 'a')));
    EXPECT_TRUE(is_valid_header_value("Bearer a.b-c"));
    // A line break inside a value would begin a header of its own. Bytes outside ASCII are refused
    // too, even where they form valid UTF-8.
    EXPECT_FALSE(is_valid_header_value("a\r\nX-Evil: 1"));
    EXPECT_FALSE(is_valid_header_value("caf\xc3\xa9"));
}

}  // namespace
}  // namespace quendal
