/*
 * Runs the WebSocket session against a loopback service and checks what it leaves behind: its
 * result, the log lines, the stream bookkeeping in AppState and the number of fetches of the calls
 * list. The fixture starts the session as a coroutine that fills in result when it ends, so tests
 * act on the service or the virtual clock and then wait for an observable effect. Later tests run
 * the handshake and the reading separately. The last ones need no session: they check the opening
 * request, the log line of a frame and the sorting of error texts.
 */
#include <gtest/gtest.h>

#include <optional>

#include "calls/call_records.h"
#include "calls/websocket_session.h"
#include "context/build_settings.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "tests/fake_service/fake_service.h"
#include "tests/support/manual_clock.h"
#include "tests/support/program.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::FakeService;
using test::Reply;
using test::UpgradeReply;
using test::wait_until;
using Result = std::expected<void, StreamError>;

// Given to the session and stored in the state as well; the session counts as current while the
// two agree. Adding 1 to the stored value makes a running session superseded.
constexpr std::uint64_t kGeneration = 7;

// One WebSocket session against the loopback service over real sockets; only the program's own
// waits (the ping ticker, the connect limit) run on the virtual clock.
class WebSocketSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        // Polling must be on and the generation must match before a session starts, because
        // switching off the one or changing the other ends it with success.
        state.polling_enabled.set(true);
        state.stream_generation.store(kGeneration);
        service.on("GET", "/v1/quendal/poll", Reply::json(200, R"({"data":{"calls":[{"id":1},{"id":2}]}})"));
        service.on_upgrade("/v1/quendal/ws", [](const test::RecordedRequest&) { return UpgradeReply{}; });
    }

    void TearDown() override
    {
        // A session still running must end before the objects it borrows go.
        if (task && !result) {
            // Destroying a QCoro task does not stop its coroutine, so the session is ended and
            // awaited here. With polling off, one ping period brings the tick at which it stops;
            // dropping the sockets ends a session that is waiting for a message.
            state.polling_enabled.set(false);
            clock.advance(kPingPeriod);
            service.drop_websockets();
            EXPECT_TRUE(wait_until([&] { return result.has_value(); }, 10s));
        }
    }

    std::string ws_address() const { return "ws://127.0.0.1:" + std::to_string(service.port()) + "/v1/quendal/ws"; }
    std::string poll_address() const { return service.base_url().toStdString() + "poll"; }

    void start(std::string address, std::string token = "tok-1")
    {
        // The lambda lives in a member because its coroutine reaches the captures through the
        // closure object. A temporary closure would be gone after the first suspension. For the
        // same reason a second start() needs the previous session to be over.
        runner = [this, address, token]() -> QCoro::Task<> {
            result = co_await ws_session(app, *client, tracker, address, poll_address(), token, kGeneration);
        };
        // A QCoro task runs at once up to its first suspension, so a session that fails before
        // waiting for anything has set result by the time start() returns.
        task.emplace(runner());
    }
    void start() { start(ws_address()); }

    bool wait_connected()
    {
        // Both ends are checked: the service holds a socket that can be sent to or dropped, and
        // the session has logged that it got past the handshake.
        return wait_until(
            [&] { return !service.websockets().empty() && log().find("WS: connected") != std::string::npos; });
    }
    std::string log() const { return test::read_file(data_dir.path() + "/quendal.log"); }
    std::size_t polls() const { return service.requests_to("/v1/quendal/poll").size(); }
    // The initial fetch is over and the ping ticker runs.
    bool logged_initial_poll() const { return log().find("WS: initial poll") != std::string::npos; }

    // Members are destroyed in reverse order, so result goes first and the objects the session
    // borrows go last. A session that outlived the fixture would write into a dead result, which
    // is why TearDown waits.
    test::TempDataDir data_dir;
    test::ManualClock clock;
    test::RecordingShell shell;
    AppState state{data_dir.path(), std::nullopt, 0, 0};
    CallRegistry calls;
    AppHandle app{.state = &state, .calls = &calls, .shell = &shell, .clock = &clock};
    FakeService service;
    std::shared_ptr<HttpClient> client = build_stream_client(build_settings());
    StreamTracker tracker;
    std::function<QCoro::Task<>()> runner;
    std::optional<QCoro::Task<>> task;
    std::optional<Result> result;
};

struct UpgradeCase {
    int status;
    std::string expected;
};

class UpgradeAnswerTest : public WebSocketSessionTest, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(UpgradeAnswerTest, MapsToTheErrorTextTheSupervisorClassifies)
{
    const int status = GetParam().status;
    // The reply is registered again before start() and takes the place of the accepting one from
    // SetUp.
    service.on_upgrade("/v1/quendal/ws", [status](const test::RecordedRequest&) {
        return UpgradeReply{status, R"({"error":"no"})", false};
    });
    start();
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().text, GetParam().expected);
    // A refused upgrade writes nothing and leaves the bookkeeping alone.
    EXPECT_EQ(log().find("WS:"), std::string::npos);
    // Zero is the starting value, so this shows that a refused handshake does not count as bytes
    // from the stream.
    EXPECT_EQ(state.last_stream_bytes_at.get(), 0u);
    EXPECT_EQ(polls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, UpgradeAnswerTest,
                         ::testing::Values(UpgradeCase{401, "401 Unauthorized"},
                                           UpgradeCase{403, "403: HTTP error: 403 Forbidden"},
                                           UpgradeCase{423, "LOCKED:60"},
                                           UpgradeCase{500, "ws_connect: HTTP error: 500 Internal Server Error"},
                                           UpgradeCase{404, "ws_connect: HTTP error: 404 Not Found"}),
                         [](const auto& info) { return "status_" + std::to_string(info.param.status); });

TEST_F(WebSocketSessionTest, AnUpgradeThatNeverAnswersEndsAfterTheConnectLimit)
{
    // The last field set to true makes the service take the request and leave it unanswered, so
    // only the connect limit can end the session.
    service.on_upgrade("/v1/quendal/ws", [](const test::RecordedRequest&) { return UpgradeReply{101, {}, true}; });
    start();
    // Time may move only once the session is known to be waiting for its answer, otherwise the
    // limit would be measured from an unclear start.
    ASSERT_TRUE(wait_until([&] { return service.requests_to("/v1/quendal/ws").size() == 1; }));
    // At 29 of 30 virtual seconds the session must still be waiting. The 300ms are real time,
    // which gives a premature end the chance to show; one more virtual second then reaches the
    // limit.
    clock.advance(kConnectTimeout - 1s);
    EXPECT_FALSE(wait_until([&] { return result.has_value(); }, 300ms));
    clock.advance(1s);
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().text, "ws_connect: connect and handshake timed out after 30s");
}

TEST_F(WebSocketSessionTest, AddressesThatCannotBeOpened)
{
    start("");
    // No wait is needed: an empty address fails before the first suspension, without a request or
    // a log line.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error().text, "ws_url empty (server didn't provide websocket_url)");
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(log(), "");

    // result is cleared before each new start, or the wait below would be satisfied by the
    // previous outcome.
    result.reset();
    start("http://127.0.0.1:" + std::to_string(service.port()) + "/v1/quendal/ws");
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    EXPECT_TRUE(result->error().text.starts_with("ws_connect: URL error")) << result->error().text;

    result.reset();
    // 99999 is beyond the highest port, 65535, so building the request fails. The token is part of
    // the address being built, hence the check that the error text does not repeat it.
    start("ws://127.0.0.1:99999/v1/quendal/ws", "secret-token");
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    EXPECT_TRUE(result->error().text.starts_with("ws_request_build: ")) << result->error().text;
    EXPECT_EQ(result->error().text.find("secret-token"), std::string::npos) << result->error().text;
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(WebSocketSessionTest, ARefusedConnectionIsAConnectError)
{
    // The address is taken while the service still listens, because it contains the port the
    // service was given.
    const std::string address = ws_address();
    service.close();
    start(address);
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    ASSERT_FALSE(result->has_value());
    EXPECT_TRUE(result->error().text.starts_with("ws_connect: ")) << result->error().text;
}

TEST_F(WebSocketSessionTest, TheTokenIsEncodedInTheAddressAndPlainInTheHeaderButNeverLogged)
{
    // The token is full of characters with a meaning in a query, such as & and +. Unencoded, the &
    // would cut the token short and start another query item.
    const std::string token = "a+b/c=d&e?f%g h~i";
    // A frame time from an earlier connection, set to a value the clock cannot produce here, so
    // that an overwrite by the handshake would be noticed.
    state.last_frame_at.set(5);
    clock.set_unix_seconds(1'800'000'000);
    start(ws_address(), token);
    ASSERT_TRUE(wait_connected());

    const auto upgrades = service.requests_to("/v1/quendal/ws");
    ASSERT_EQ(upgrades.size(), 1u);
    const auto& upgrade = upgrades.front();
    // The whole query is compared, which fixes the order as well: token first, then the version.
    // Decoding the item must give back the plain token.
    EXPECT_EQ(upgrade.query, "token=" + QByteArray::fromStdString(percent_encode(token)) +
                                 "&v=" + QByteArray(kVersion.data(), kVersion.size()));
    EXPECT_EQ(upgrade.query_item("token").toStdString(), token);
    EXPECT_EQ(upgrade.header("authorization").toStdString(), "Bearer " + token);
    EXPECT_EQ(upgrade.header("x-quendal-client").toStdString(), build_settings().client_key);

    // Right after the handshake: a fresh count, one connect time, the previous frame time kept.
    EXPECT_EQ(state.stream_connected_at.get(), 1'800'000'000u);
    EXPECT_EQ(state.last_stream_bytes_at.get(), 1'800'000'000u);
    EXPECT_EQ(state.frames_since_connect.load(), 0u);
    EXPECT_EQ(state.last_frame_at.get(), std::optional<std::uint64_t>(5));
    // The number comes from the reply set in SetUp, whose list holds two calls.
    ASSERT_TRUE(wait_until([&] { return log().find("WS: initial poll 2 calls") != std::string::npos; }));
    ASSERT_EQ(polls(), 1u);
    EXPECT_EQ(service.requests_to("/v1/quendal/poll")[0].header("authorization").toStdString(), "Bearer " + token);

    // The connection is dropped so that the session also produces an error text; log and error are
    // then searched together for the plain and the encoded token.
    service.drop_websockets();
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    const std::string text = log() + (result->has_value() ? "" : result->error().text);
    EXPECT_EQ(text.find(token), std::string::npos);
    EXPECT_EQ(text.find(percent_encode(token)), std::string::npos);
}

TEST_F(WebSocketSessionTest, FramesAreCountedAndRouted)
{
    start();
    ASSERT_TRUE(wait_connected());
    ASSERT_TRUE(wait_until([&] { return logged_initial_poll(); }));

    // Moves the clock away from the connect time, so that the stamps checked below can only come
    // from the frame.
    clock.advance(3s);
    service.send_text(R"({"event":"connected"})");
    ASSERT_TRUE(wait_until([&] { return state.frames_since_connect.load() == 1; }));
    EXPECT_EQ(state.last_frame_at.get(), std::optional(clock.unix_seconds()));
    EXPECT_EQ(state.last_stream_bytes_at.get(), clock.unix_seconds());

    // This frame carries a trace_id but asks for no fetch; it has no wait of its own because the
    // count of five below includes it.
    service.send_text(R"({"event":"lifecycle","trace_id":"t-1","conversation_id":"c"})");
    service.send_text(R"({"event":"call.ringing","trace_id":"t-2"})");
    // Each fetch is awaited before the next frame goes out. Frames sent during a fetch would be
    // merged and the count of polls would fall below four.
    ASSERT_TRUE(wait_until([&] { return log().find("trigger: call.ringing") != std::string::npos; }));
    // Text that is not JSON still counts as a frame and still causes a fetch, with the event name
    // and the trace id both empty.
    service.send_text("not json");
    ASSERT_TRUE(wait_until([&] { return log().find("trigger:  trace_id=") != std::string::npos; }));
    // Event names are compared with case: "Lifecycle" is not "lifecycle", so it is treated like an
    // unknown event and fetches the list.
    service.send_text(R"({"event":"Lifecycle"})");
    ASSERT_TRUE(wait_until([&] { return log().find("trigger: Lifecycle") != std::string::npos; }));
    // Four fetches: the initial one, then call.ringing, the unreadable text and "Lifecycle". All
    // five frames are counted, including the two that fetch nothing.
    EXPECT_EQ(polls(), 4u);
    EXPECT_EQ(state.frames_since_connect.load(), 5u);

    const std::string text = log();
    EXPECT_NE(text.find("WS FRAME: event=connected (no trace)"), std::string::npos);
    // "(no trace)" appears although the frame has trace_id t-1: the wording depends on a usable
    // publishing stamp, not on the trace id.
    EXPECT_NE(text.find("WS FRAME: event=lifecycle (no trace)"), std::string::npos);
    EXPECT_NE(text.find("WS POLL: 2 calls (trigger: call.ringing trace_id=t-2)"), std::string::npos);
    EXPECT_NE(text.find("WS FRAME: event= (no trace)"), std::string::npos);
    EXPECT_NE(text.find("WS POLL: 2 calls (trigger:  trace_id=)"), std::string::npos);
    EXPECT_EQ(text.find("trigger: lifecycle"), std::string::npos);
    EXPECT_EQ(text.find("trigger: connected"), std::string::npos);
}

// A burst of frames that ask for the calls list while a fetch is under way: each frame is logged
// and counted, lifecycle frames are handled at once, and the waiting requests become one fetch.
TEST_F(WebSocketSessionTest, FetchRequestsThatArriveDuringAFetchAreMergedIntoOne)
{
    start();
    ASSERT_TRUE(wait_connected());
    ASSERT_TRUE(wait_until([&] { return logged_initial_poll(); }));
    auto slow = Reply::json(200, R"({"data":{"calls":[]}})");
    // The delay runs in real time and holds the fetch for frame a open long enough for the other
    // frames to arrive during it.
    slow.delay = 1500ms;
    service.on("GET", "/v1/quendal/poll", slow);

    service.send_text(R"({"event":"call.ringing","trace_id":"a"})");
    // Poll number two has reached the service, after the initial one, so the fetch for a is
    // certainly under way when the burst starts.
    ASSERT_TRUE(wait_until([&] { return polls() == 2; }));
    for (const char* id : {"b", "c", "d"})
        service.send_text(
            QByteArray::fromStdString(std::string(R"({"event":"call.updated","trace_id":")") + id + R"("})"));
    service.send_text(R"({"event":"lifecycle","trace_id":"e"})");
    // a, b, c, d and e are all counted, so reading goes on while a fetch is open.
    ASSERT_TRUE(wait_until([&] { return state.frames_since_connect.load() == 5; }));
    ASSERT_TRUE(wait_until(
        [&] { return log().find("WS POLL: 0 calls (trigger: call.updated trace_id=d)") != std::string::npos; }));

    // Three in total: the initial fetch, the one for a and one for b, c and d together. The wait
    // of 2s is longer than the delay of 1500ms, so a further fetch would have time to show up.
    EXPECT_FALSE(wait_until([&] { return polls() > 3; }, 2s));
    const std::string text = log();
    std::size_t logged_frames = 0;
    // Counts the occurrences by searching again from one character past the previous match.
    for (auto at = text.find("WS FRAME: event=call.updated"); at != std::string::npos;
         at = text.find("WS FRAME: event=call.updated", at + 1))
        ++logged_frames;
    EXPECT_EQ(logged_frames, 3u) << "every frame keeps its line";
    EXPECT_NE(text.find("WS POLL: 0 calls (trigger: call.ringing trace_id=a)"), std::string::npos);
    // The merged fetch names only the latest request, d. The closing bracket belongs to the poll
    // line, so b and c must not appear there as triggers.
    EXPECT_EQ(text.find("trace_id=b)"), std::string::npos);
    EXPECT_EQ(text.find("trace_id=c)"), std::string::npos);
}

// A message beyond the stream's size limit ends the session (it reconnects) instead of being held.
TEST_F(WebSocketSessionTest, AnOversizedMessageEndsTheSession)
{
    start();
    ASSERT_TRUE(wait_connected());
    ASSERT_TRUE(wait_until([&] { return logged_initial_poll(); }));
    // The padding alone has the size of the limit, so the JSON around it takes the message over.
    service.send_text(QByteArray::fromStdString(R"({"event":"call.ringing","pad":")" +
                                                std::string(kMaxIncomingMessageBytes, 'x') + R"("})"));
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    // The message is neither logged nor acted on; the single poll is the initial one.
    EXPECT_EQ(log().find("WS FRAME: event=call.ringing"), std::string::npos);
    EXPECT_EQ(polls(), 1u);
}

TEST_F(WebSocketSessionTest, AFailingCallsListKeepsTheSessionGoing)
{
    // The body would be a valid empty list, so the error can only come from the status. Both the
    // initial fetch and the one asked for by a frame meet it.
    service.on("GET", "/v1/quendal/poll", Reply::json(500, R"({"data":{"calls":[]}})"));
    start();
    ASSERT_TRUE(wait_connected());
    ASSERT_TRUE(wait_until([&] { return log().find("WS: initial poll error: HTTP status 500") != std::string::npos; }));
    service.send_text(R"({"event":"call.ended","trace_id":"x"})");
    ASSERT_TRUE(
        wait_until([&] { return log().find("WS POLL ERROR: HTTP status 500 (trace_id=x)") != std::string::npos; }));
    // The session is still running here; TearDown brings it to an end.
    EXPECT_FALSE(result.has_value());
}

TEST_F(WebSocketSessionTest, EveryThirtySecondsAPingWhosePongCounts)
{
    start();
    ASSERT_TRUE(wait_connected());
    // The ticker has to be waiting on the virtual clock before time moves, or the 29 seconds would
    // not be measured from its start.
    ASSERT_TRUE(wait_until([&] { return logged_initial_poll(); }));
    clock.advance(29s);
    EXPECT_FALSE(wait_until([&] { return state.frames_since_connect.load() > 0; }, 300ms));
    clock.advance(1s);
    // The test sends nothing, so the rise in the count is the pong answering the session's ping.
    // It refreshes both stamps just as a message does.
    ASSERT_TRUE(wait_until([&] { return state.frames_since_connect.load() == 1; }));
    EXPECT_EQ(state.last_stream_bytes_at.get(), clock.unix_seconds());
    EXPECT_EQ(state.last_frame_at.get(), std::optional(clock.unix_seconds()));
    // A second period shows that the ticker repeats rather than firing once.
    clock.advance(30s);
    ASSERT_TRUE(wait_until([&] { return state.frames_since_connect.load() == 2; }));
}

TEST_F(WebSocketSessionTest, AServerCloseEndsWithSuccess)
{
    start();
    ASSERT_TRUE(wait_connected());
    // Going away is close code 1001. An orderly close ends the session with success, and the close
    // itself counts as one frame.
    service.close_websockets(QWebSocketProtocol::CloseCodeGoingAway);
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    EXPECT_TRUE(result->has_value()) << result->error().text;
    EXPECT_NE(log().find("WS: server close code=1001"), std::string::npos);
    EXPECT_EQ(state.frames_since_connect.load(), 1u);
}

TEST_F(WebSocketSessionTest, ADroppedConnectionIsAReadError)
{
    start();
    ASSERT_TRUE(wait_connected());
    // Unlike a close with a code, a connection that vanishes is reported as an error.
    service.drop_websockets();
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    ASSERT_FALSE(result->has_value());
    EXPECT_TRUE(result->error().text.starts_with("ws_read: ")) << result->error().text;
}

TEST_F(WebSocketSessionTest, ASupersededSessionEndsAtItsNextMessageWithoutFetching)
{
    start();
    ASSERT_TRUE(wait_connected());
    ASSERT_TRUE(wait_until([&] { return logged_initial_poll(); }));
    // One frame handled under the current generation first, so that the end of the session below
    // is due to the change of generation alone.
    service.send_text(R"({"event":"connected"})");
    ASSERT_TRUE(wait_until([&] { return state.frames_since_connect.load() == 1; }));

    // The stored generation becomes 8 while the session keeps 7. The next frame is still logged,
    // then the session ends with success before it fetches, which leaves the poll count at one.
    state.stream_generation.fetch_add(1);
    service.send_text(R"({"event":"call.ringing"})");
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    EXPECT_TRUE(result->has_value());
    EXPECT_NE(log().find("WS FRAME: event=call.ringing (no trace)"), std::string::npos);
    EXPECT_EQ(polls(), 1u);
    // The session says goodbye with a Close of its own.
    EXPECT_TRUE(wait_until([&] { return service.websockets().empty(); }));
}

TEST_F(WebSocketSessionTest, ASupersededSessionStillPingsAtItsNextTick)
{
    start();
    ASSERT_TRUE(wait_connected());
    ASSERT_TRUE(wait_until([&] { return logged_initial_poll(); }));
    // No message follows, so the session can only notice the change at its next ping tick, which
    // ends it with success.
    state.polling_enabled.set(false);
    clock.advance(kPingPeriod);
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    EXPECT_TRUE(result->has_value());
}

TEST_F(WebSocketSessionTest, AHeaderValueThatCannotBeSentIsLeftOut)
{
    // A line break cannot stand in a header value, so the authorization header is dropped as a
    // whole. In the address the token is percent-encoded and arrives intact, and the client header
    // is not affected.
    start(ws_address(), "line\nbreak");
    ASSERT_TRUE(wait_connected());
    const auto upgrade = service.requests_to("/v1/quendal/ws").front();
    EXPECT_EQ(upgrade.header("authorization"), "");
    EXPECT_EQ(upgrade.query_item("token"), "line\nbreak");
    EXPECT_FALSE(upgrade.header("x-quendal-client").isEmpty());
}

// The steps of a session one by one: the handshake alone, then the reading alone on the socket it
// opened.
TEST_F(WebSocketSessionTest, TheHandshakeStepOpensTheSocketAndNothingElse)
{
    auto request = stream_open_request(ws_address(), "tok-1", "client-key");
    ASSERT_TRUE(request.has_value()) << request.error().text;
    StreamSocket socket;
    std::optional<Result> shaken;
    // The lambda is kept in a variable so that its captures stay alive for as long as the
    // coroutine uses them.
    auto step = [&]() -> QCoro::Task<> { shaken = co_await await_handshake(socket, *request, clock, "tok-1"); };
    auto running = step();
    ASSERT_TRUE(wait_until([&] { return shaken.has_value(); }));
    EXPECT_TRUE(shaken->has_value()) << shaken->error().text;
    EXPECT_TRUE(socket.is_open());
    EXPECT_EQ(service.requests_to("/v1/quendal/ws").size(), 1u);
    // The log line, the connect time and the first fetch belong to the session around this step,
    // so none of them may appear here.
    EXPECT_EQ(log(), "");
    EXPECT_EQ(state.stream_connected_at.get(), 0u);
    EXPECT_EQ(polls(), 0u);
}

TEST_F(WebSocketSessionTest, TheHandshakeStepAnswersARefusalWithoutTheToken)
{
    service.on_upgrade("/v1/quendal/ws", [](const test::RecordedRequest&) {
        return UpgradeReply{401, R"({"error":"no"})", false};
    });
    auto request = stream_open_request(ws_address(), "secret-token", "client-key");
    ASSERT_TRUE(request.has_value());
    StreamSocket socket;
    std::optional<Result> shaken;
    auto step = [&]() -> QCoro::Task<> { shaken = co_await await_handshake(socket, *request, clock, "secret-token"); };
    auto running = step();
    ASSERT_TRUE(wait_until([&] { return shaken.has_value(); }));
    ASSERT_FALSE(shaken->has_value());
    // The step by itself gives the same text as a whole session that is refused with 401, so the
    // sorting of the error happens within the handshake.
    EXPECT_EQ(shaken->error().text, "401 Unauthorized");
    EXPECT_FALSE(socket.is_open());
}

TEST_F(WebSocketSessionTest, TheReadingStepFetchesOnlyForFramesThatAskAndEndsAtAClose)
{
    auto request = stream_open_request(ws_address(), "tok-1", "client-key");
    ASSERT_TRUE(request.has_value());
    StreamSocket socket;
    std::optional<Result> shaken;
    std::optional<Result> read;
    // Uses the generation that SetUp stored, so the reading sees itself as current and goes on
    // after each frame.
    const StreamReading reading{app, *client, tracker, poll_address(), "tok-1", kGeneration};
    auto steps = [&]() -> QCoro::Task<> {
        shaken = co_await await_handshake(socket, *request, clock, "tok-1");
        // Reading needs an open socket; after a failed handshake read stays empty.
        if (*shaken)
            read = co_await read_stream_frames(reading, socket);
    };
    auto running = steps();
    // The service's end of the socket must exist as well before frames are sent, or they would
    // have no receiver.
    ASSERT_TRUE(wait_until([&] { return shaken.has_value() && !service.websockets().empty(); }));
    ASSERT_TRUE(shaken->has_value());

    service.send_text(R"({"event":"connected"})");
    // Only this second frame asks for the list; "connected" is counted without a fetch.
    service.send_text(R"({"event":"call.ringing","trace_id":"r"})");
    ASSERT_TRUE(wait_until(
        [&] { return log().find("WS POLL: 2 calls (trigger: call.ringing trace_id=r)") != std::string::npos; }));
    // The first fetch after connecting is the session's, not the reading's.
    EXPECT_EQ(polls(), 1u);
    EXPECT_EQ(state.frames_since_connect.load(), 2u);

    service.close_websockets(QWebSocketProtocol::CloseCodeNormal);
    ASSERT_TRUE(wait_until([&] { return read.has_value(); }));
    EXPECT_TRUE(read->has_value()) << read->error().text;
    EXPECT_NE(log().find("WS: server close code=1000"), std::string::npos);
}

struct OpenRequestCase {
    const char* name;
    std::string address;
    std::string token;
    std::string client_key;
    // Compared as a prefix, since the rest of the message may carry details of the failure.
    std::string error;  // empty: the request is built
    // Both flags default to true, so a case mentions them only when a header is expected to be
    // missing.
    bool authorization = true;
    bool client_header = true;
};

class StreamOpenRequestTest : public ::testing::TestWithParam<OpenRequestCase> {};

TEST_P(StreamOpenRequestTest, ChecksTheAddressAndLeavesOutHeadersThatCannotBeSent)
{
    const auto& c = GetParam();
    const auto request = stream_open_request(c.address, c.token, c.client_key);
    // A failed case ends here because there is no request to inspect. Its error text must not
    // contain the token, whichever check failed.
    if (!c.error.empty()) {
        ASSERT_FALSE(request.has_value());
        EXPECT_TRUE(request.error().text.starts_with(c.error)) << request.error().text;
        EXPECT_EQ(request.error().text.find(c.token), std::string::npos) << request.error().text;
        return;
    }
    ASSERT_TRUE(request.has_value()) << request.error().text;
    // FullyEncoded keeps the percent signs in the text. Without it the encoded line break of one
    // case could be shown differently from the address it was built from.
    EXPECT_EQ(request->url().toString(QUrl::FullyEncoded).toStdString(), stream_open_address(c.address, c.token));
    EXPECT_EQ(request->hasRawHeader("Authorization"), c.authorization);
    EXPECT_EQ(request->hasRawHeader("X-Quendal-Client"), c.client_header);
}

// Address faults stop the request, whereas a token or client key with a control character only
// costs its own header: "line\nbreak" drops Authorization, "k\x01" drops X-Quendal-Client.
INSTANTIATE_TEST_SUITE_P(
    Addresses, StreamOpenRequestTest,
    ::testing::Values(
        OpenRequestCase{"plain", "ws://127.0.0.1:8080/v1/quendal/ws", "tok", "key", ""},
        OpenRequestCase{"tls", "wss://example.test/v1/quendal/ws", "tok", "key", ""},
        OpenRequestCase{"empty", "", "tok", "key", "ws_url empty (server didn't provide websocket_url)"},
        OpenRequestCase{"http", "http://127.0.0.1:8080/ws", "tok", "key", "ws_connect: URL error: unsupported scheme"},
        OpenRequestCase{"no_host", "ws:///v1/quendal/ws", "tok", "key", "ws_connect: URL error: no host name"},
        OpenRequestCase{"bad_port", "ws://127.0.0.1:99999/ws", "secret-token", "key", "ws_request_build: "},
        OpenRequestCase{"token_not_sendable", "ws://127.0.0.1:8080/ws", "line\nbreak", "key", "", false, true},
        OpenRequestCase{"client_key_not_sendable", "ws://127.0.0.1:8080/ws", "tok", "k\x01", "", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct FrameCase {
    const char* name;
    const char* frame;
    const char* line;
};

class FrameLogTest : public ::testing::TestWithParam<FrameCase> {};

// The frames' stamps are relative to this "now" (microseconds), so "-1999" means 1,999 us ago.
constexpr std::int64_t kNowUs = 1'700'000'000'000'000;

TEST_P(FrameLogTest, WritesOneLinePerFrame)
{
    // The marks stand unquoted in the frame and are replaced by digits, which turns the text into
    // valid JSON with a number as its stamp.
    std::string text = GetParam().frame;
    for (const auto& [mark, value] :
         {std::pair<std::string, std::int64_t>{"NOW-1999", kNowUs - 1999}, {"NOW+1999", kNowUs + 1999}}) {
        if (auto at = text.find(mark); at != std::string::npos)
            text.replace(at, mark.size(), std::to_string(value));
    }
    // With exceptions turned off, unreadable text gives a discarded value instead of a throw, and
    // summarize_frame has to cope with it, as the not_json case shows.
    const auto frame = nlohmann::json::parse(text, nullptr, false);
    EXPECT_EQ(frame_log_line(summarize_frame(frame), kNowUs), GetParam().line);
}

// The lag is cut towards zero: 1,999 us gives 1 ms and -1,999 us gives -1, not -2. Only a positive
// integer counts as a stamp; 1.7e15 equals kNowUs but is a float. The second key is used when the
// first is absent, not when the first holds a bad value. A line break in an event name is written
// as \n, so one frame cannot look like two log lines.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameLogTest,
    ::testing::Values(FrameCase{"lag_past", R"({"event":"call","trace_id":"t","publisher_published_us":NOW-1999})",
                                "WS FRAME: event=call trace_id=t lag_ms=1"},
                      FrameCase{"lag_future", R"({"event":"call","trace_id":"t","publisher_published_us":NOW+1999})",
                                "WS FRAME: event=call trace_id=t lag_ms=-1"},
                      FrameCase{"second_stamp", R"({"event":"call","published_at_us":NOW-1999})",
                                "WS FRAME: event=call trace_id= lag_ms=1"},
                      FrameCase{"zero_stamp", R"({"event":"call","publisher_published_us":0})",
                                "WS FRAME: event=call (no trace)"},
                      FrameCase{"negative_stamp", R"({"event":"call","publisher_published_us":-5})",
                                "WS FRAME: event=call (no trace)"},
                      FrameCase{"float_stamp", R"({"event":"call","publisher_published_us":1.7e15})",
                                "WS FRAME: event=call (no trace)"},
                      FrameCase{"bad_first_stamp_is_not_replaced",
                                R"({"event":"call","publisher_published_us":"1","published_at_us":NOW-1999})",
                                "WS FRAME: event=call (no trace)"},
                      FrameCase{"not_json", "not json", "WS FRAME: event= (no trace)"},
                      FrameCase{"array", R"([{"event":"call"}])", "WS FRAME: event= (no trace)"},
                      FrameCase{"event_not_text", R"({"event":5})", "WS FRAME: event= (no trace)"},
                      FrameCase{"event_on_one_line", R"({"event":"a\nWS: connected"})",
                                "WS FRAME: event=a\\nWS: connected (no trace)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectErrorTest, ClassifiesByTheTextInOrder)
{
    // The number or the word is enough to recognise 401 and 403. Digits inside a longer number do
    // not count, so "error 4010" is not taken for a 401 and only gets the general prefix.
    EXPECT_EQ(classify_connect_error("HTTP error: 401 Unauthorized").text, "401 Unauthorized");
    EXPECT_EQ(classify_connect_error("proxy said Unauthorized").text, "401 Unauthorized");
    EXPECT_EQ(classify_connect_error("HTTP error: 403 Forbidden").text, "403: HTTP error: 403 Forbidden");
    EXPECT_EQ(classify_connect_error("Forbidden by policy").text, "403: Forbidden by policy");
    EXPECT_EQ(classify_connect_error("HTTP error: 423 Locked").text, "LOCKED:60");
    EXPECT_EQ(classify_connect_error("error 4010 happened").text, "ws_connect: error 4010 happened");
    EXPECT_EQ(classify_connect_error("Host not found").text, "ws_connect: Host not found");
}

// The supervisor acts on the kind, the status and the lock time, never on the text.
TEST(ConnectErrorTest, CarriesTheKindTheStatusAndTheLockTime)
{
    struct Case {
        const char* qt_text;
        StreamError::Kind kind;
        std::optional<int> status;
        std::uint64_t lock_seconds;
    };
    // A 403 has no kind of its own and is told apart by its status. The 500 carries no status
    // although its text names one. A 423 brings no lock time in its text, so 60 seconds are
    // assumed.
    for (const Case& c : {Case{"HTTP error: 401 Unauthorized", StreamError::Kind::Unauthorized, 401, 0},
                          Case{"HTTP error: 403 Forbidden", StreamError::Kind::Other, 403, 0},
                          Case{"HTTP error: 423 Locked", StreamError::Kind::Locked, 423, 60},
                          Case{"HTTP error: 500 Internal Server Error", StreamError::Kind::Other, std::nullopt, 0},
                          Case{"error 4010 happened", StreamError::Kind::Other, std::nullopt, 0}}) {
        const StreamError error = classify_connect_error(c.qt_text);
        EXPECT_EQ(error.kind, c.kind) << c.qt_text;
        EXPECT_EQ(error.http_status, c.status) << c.qt_text;
        EXPECT_EQ(error.lock_seconds, c.lock_seconds) << c.qt_text;
    }
}

TEST(StreamErrorTest, AnErrorKnownOnlyByItsTextIsSortedOnce)
{
    struct Case {
        const char* text;
        StreamError::Kind kind;
        std::uint64_t lock_seconds;
    };
    // Unauthorized is looked for before the lock prefix, so "LOCKED:401" is not a lock of 401
    // seconds. A plus sign is accepted, giving 45 for "+45"; absent or unreadable seconds become
    // 60. The prefix must be in capitals.
    for (const Case& c :
         {Case{"ws_read: Unauthorized by peer", StreamError::Kind::Unauthorized, 0},
          Case{"LOCKED:401", StreamError::Kind::Unauthorized, 0}, Case{"LOCKED:+45", StreamError::Kind::Locked, 45},
          Case{"LOCKED:", StreamError::Kind::Locked, 60}, Case{"LOCKED:abc", StreamError::Kind::Locked, 60},
          Case{"locked:45", StreamError::Kind::Other, 0},
          Case{"ws_read: Connection reset", StreamError::Kind::Other, 0}}) {
        const StreamError error = stream_error_of_text(c.text);
        EXPECT_EQ(error.kind, c.kind) << c.text;
        EXPECT_EQ(error.lock_seconds, c.lock_seconds) << c.text;
        // The text is kept exactly as given, unlike in classify_connect_error, which rewrites it.
        EXPECT_EQ(error.text, c.text);
    }
    // Building a lock error from seconds gives the same form of text that stream_error_of_text
    // reads.
    EXPECT_EQ(StreamError::locked(90).text, "LOCKED:90");
}

}  // namespace
}  // namespace quendal
