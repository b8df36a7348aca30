/*
 * Exercises the demo telephone line end to end: a ringing call appears as a frame on a WebSocket
 * stream, call actions go through the service's relay to a fake XSI platform, and the platform's
 * changes come back as further frames. The fixture owns both servers, the sessions, one stream
 * client and the list of frames received, on which most checks rest. A test first calls start()
 * with its timings, then rings calls and waits for the number of frames to grow before it looks at
 * them. Other tests cover contact lookup and saving, sign-in, refused sessions, and calls that
 * ring by timer or by lines of input.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include "tests/fake_service/demo_calls.h"
#include "tests/support/program.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::DemoCalls;
using test::DemoCallTimes;
using test::wait_until;

// The demo's telephone line as the program meets it: a stream of lifecycle frames, and call control
// through the service's XSI relay, all over loopback sockets.
class DemoCallsTest : public ::testing::Test {
protected:
    // The order matters: the servers must listen before their ports can be used, the token must be
    // issued before the stream address is built, and the message handler is connected before the
    // stream opens so that no early frame is missed. A failed ASSERT leaves this method but not
    // the test that called it.
    void start(DemoCallTimes times)
    {
        ASSERT_TRUE(service.listen());
        ASSERT_TRUE(xsi.listen());
        demo = std::make_unique<DemoCalls>(service, xsi, sessions, times);
        token = sessions.issue();
        QObject::connect(&stream, &QWebSocket::textMessageReceived, [this](const QString& text) {
            frames.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        stream.open(QUrl(QString::fromLatin1(stream_address(token))));
        ASSERT_TRUE(wait_until([&] { return stream.state() == QAbstractSocket::ConnectedState; }));
    }

    QByteArray stream_address(const QByteArray& session_token) const
    {
        return "ws://127.0.0.1:" + QByteArray::number(service.port()) + "/v1/quendal/ws?token=" + session_token;
    }

    // "open ringing", "update held", "close": what each frame so far says.
    std::vector<std::string> frame_summary() const
    {
        // A "close" frame is shown without a state; the others get the state from their payload,
        // such as "update held" for a call put on hold.
        std::vector<std::string> out;
        for (const auto& frame : frames) {
            std::string line = frame.value("action").toString().toStdString();
            if (line != "close")
                line += " " + frame.value("payload").toObject().value("state").toString().toStdString();
            out.push_back(line);
        }
        return out;
    }

    // One service request signed with `session_token` (unsigned when empty); its status and body.
    std::pair<int, QByteArray> request(const QByteArray& method, const QByteArray& tail, const QByteArray& body,
                                       const QByteArray& session_token)
    {
        QNetworkRequest r(QUrl(QString::fromLatin1(service.base_url() + tail)));
        if (!session_token.isEmpty())
            r.setRawHeader("Authorization", "Bearer " + session_token);
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = nam.sendCustomRequest(r, method, body);
        // The reply finishes through Qt's event loop, so the wait has to keep that loop running
        // rather than simply sleep.
        EXPECT_TRUE(wait_until([&] { return reply->isFinished(); }));
        // Without an HTTP answer the attribute is an invalid QVariant and toInt() gives 0, so a
        // transport failure shows up as status 0 in the callers' comparisons.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        // Qt leaves deleting the reply to the caller, and deleteLater() puts it off until control
        // is back in the event loop.
        reply->deleteLater();
        return {status, answer};
    }

    // A call action on the XSI call, through the service's relay as the program sends it.
    int control(const QByteArray& xsi_call_id, const QByteArray& method, const QByteArray& verb_and_query)
    {
        // The call id is percent-encoded here, but `verb_and_query` is appended as it stands, so a
        // caller must encode its own values, as the transfer case does with tel%3A%2B15550100100.
        const QJsonObject relayed{{"method", QString::fromLatin1(method)},
                                  {"path", QString::fromLatin1(xsi.user_path() + "/calls/" +
                                                               xsi_call_id.toPercentEncoding() + verb_and_query)},
                                  {"xsi_authorization", "Basic ZGVtbzo="}};
        return request("POST", "xsi/proxy", QJsonDocument(relayed).toJson(QJsonDocument::Compact), token).first;
    }

    // Returns the platform's id of the new call, taken from the newest frame, for use with
    // control(). The checks are EXPECTs because an ASSERT can only be used in a function that
    // returns void.
    QByteArray ring_and_wait()
    {
        // Counting from the present number of frames lets the method be used again while earlier
        // calls are still there.
        const std::size_t before = frames.size();
        EXPECT_TRUE(demo->ring());
        EXPECT_TRUE(wait_until([&] { return frames.size() > before; }));
        return frames.back().value("payload").toObject().value("primary_call_id").toString().toLatin1();
    }

    // Reads the fake platform directly, not through the stream, so a test can compare the two
    // views. A call that has ended is no longer listed, and an empty result means that no call is
    // left.
    std::vector<QByteArray> xsi_states() const
    {
        std::vector<QByteArray> states;
        for (const auto& call : xsi.calls())
            states.push_back(call.state);
        return states;
    }

    test::FakeService service;
    test::FakeXsi xsi{test::kDemoAccount};
    test::DemoSessions sessions;
    // Created in start(), because the timings differ between tests. It is declared after the
    // servers and sessions it is built on, so it is destroyed before them.
    std::unique_ptr<DemoCalls> demo;
    QByteArray token;
    QWebSocket stream;
    QNetworkAccessManager nam;
    std::vector<QJsonObject> frames;
};

// `frames` covers the whole life of the call from its first ring, not just the answers to the
// actions, so it starts with "open ringing".
struct ButtonCase {
    const char* name;
    std::vector<std::pair<QByteArray, QByteArray>> actions;  // method, verb and query
    std::vector<std::string> frames;
    std::vector<QByteArray> xsi_states;  // what the platform lists afterwards
};

void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds the parameter to a fixture that is already a Test; TestWithParam would
// bring in a second Test base.
class DemoCallButtonsTest : public DemoCallsTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(DemoCallButtonsTest, ThePlatformsAnswerToEachButtonReachesTheStream)
{
    // With zero the line does not ring by itself, so the frames counted belong to the call rung
    // here, and 60 s is far longer than the test needs, so the call is not closed as unanswered
    // midway.
    start(DemoCallTimes{.ring_every = 0ms, .unanswered_after = 60s});
    const QByteArray xsi_call_id = ring_and_wait();
    ASSERT_FALSE(xsi_call_id.isEmpty());
    EXPECT_EQ(xsi_states(), std::vector<QByteArray>{"Alerting"});

    for (const auto& [method, verb] : GetParam().actions) {
        // Taken before the action is sent, since the frame may arrive while control() is still
        // waiting for its own reply. Waiting for it before the next action keeps the frames in the
        // order of the buttons.
        const std::size_t before = frames.size();
        ASSERT_EQ(control(xsi_call_id, method, verb), 200) << method.constData() << verb.constData();
        ASSERT_TRUE(wait_until([&] { return frames.size() > before; })) << verb.constData();
    }
    EXPECT_EQ(frame_summary(), GetParam().frames);
    EXPECT_EQ(xsi_states(), GetParam().xsi_states);
    // Every frame of the call names the same call.
    for (const auto& frame : frames)
        EXPECT_EQ(frame.value("conversation_id"), frames.front().value("conversation_id"));
}

// Talk both answers a ringing call and resumes a held one, so Talk, Hold, Talk gives answered,
// held, answered after the ring and leaves the call Active. Ending, declining and transferring
// take the call off the platform's list, hence the empty last field.
INSTANTIATE_TEST_SUITE_P(
    Buttons, DemoCallButtonsTest,
    ::testing::Values(
        ButtonCase{"Answer", {{"PUT", "/Talk"}}, {"open ringing", "update answered"}, {"Active"}},
        ButtonCase{"HoldAndResume",
                   {{"PUT", "/Talk"}, {"PUT", "/Hold"}, {"PUT", "/Talk"}},
                   {"open ringing", "update answered", "update held", "update answered"},
                   {"Active"}},
        ButtonCase{
            "AnswerThenEnd", {{"PUT", "/Talk"}, {"DELETE", ""}}, {"open ringing", "update answered", "close"}, {}},
        ButtonCase{"Decline", {{"DELETE", "?decline=true"}}, {"open ringing", "close"}, {}},
        ButtonCase{
            "Transfer", {{"PUT", "/BlindTransfer?address=tel%3A%2B15550100100"}}, {"open ringing", "close"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoCallsTest, ACallNobodyAnswersEndsAndAnAnsweredOneStays)
{
    // Long enough for the second call to be answered before it too would go unanswered, also on a
    // loaded machine (300 ms was not, on two busy cores).
    start(DemoCallTimes{.ring_every = 0ms, .unanswered_after = 2000ms});
    // The call left alone is rung first, so its time runs out first and the first "close" must be
    // its own.
    const QByteArray unanswered = ring_and_wait();
    const QByteArray answered = ring_and_wait();
    ASSERT_EQ(control(answered, "PUT", "/Talk"), 200);

    ASSERT_TRUE(wait_until([&] { return frame_summary().back() == "close"; }));
    EXPECT_EQ(frames.back().value("payload").toObject().value("primary_call_id").toString().toLatin1(), unanswered);
    // Four frames are expected: two rings, one answer and one close. The second call was rung
    // right after the first, so its own 2000 ms would run out within these 900 ms; a fifth frame
    // would mean that answering had not stopped its timer.
    EXPECT_FALSE(wait_until([&] { return frames.size() > 4; }, 900ms));
    ASSERT_EQ(xsi.calls().size(), 1u);
    EXPECT_EQ(xsi.calls().front().call_id, answered);
    EXPECT_EQ(xsi.calls().front().state, "Active");
}

TEST_F(DemoCallsTest, TheRingingNumberFindsItsContactInTheCrm)
{
    start(DemoCallTimes{.ring_every = 0ms, .unanswered_after = 60s});
    ring_and_wait();
    const QJsonObject payload = frames.back().value("payload").toObject();
    const QString number = payload.value("remote_party_address").toString();

    // The number starts with a plus, which a query could turn into a space, so it is encoded as
    // %2B.
    const auto [status, body] = request("GET", "integration?number=" + QUrl::toPercentEncoding(number), {}, token);
    ASSERT_EQ(status, 200);
    const QJsonArray contacts = QJsonDocument::fromJson(body).object().value("contacts").toArray();
    ASSERT_EQ(contacts.size(), 1);
    QString shown_name;
    // A contact's fields are a list of name and value pairs, not an object with keys, so the
    // wanted one has to be searched for by name.
    for (const auto& f : contacts.first().toObject().value("fields").toArray())
        if (f.toObject().value("name") == "Contact")
            shown_name = f.toObject().value("value").toString();
    EXPECT_EQ(shown_name, payload.value("remote_party_name").toString());

    // A number nobody has gives an empty list rather than some default contact, which shows that
    // the match above was a real one.
    const auto unknown = request("GET", "integration?number=%2B15559999999", {}, token);
    EXPECT_EQ(QJsonDocument::fromJson(unknown.second).object().value("contacts").toArray().size(), 0);

    // The calls list carries the same record with the call.
    const QJsonArray listed = QJsonDocument::fromJson(request("GET", "poll", {}, token).second)["calls"].toArray();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first()["integration"].toArray(), contacts);
    // The id in the calls list is the frame's popup_id, which ties an entry there to the popup
    // opened from the stream.
    EXPECT_EQ(listed.first()["id"], frames.back().value("popup_id"));
}

// What the sign-in page gets for the demo account is enough to take part: its token opens the stream
// and its call-control address lists the ringing call.
TEST_F(DemoCallsTest, TheDemoSignInLeadsToTheStreamAndTheRingingCall)
{
    start(DemoCallTimes{.ring_every = 0ms, .unanswered_after = 60s});
    // Comes after start() because the XSI address contains the port the platform listens on. The
    // sign-in route gets the fixture's own sessions, so a token it issues is known to the stream
    // as well.
    test::install_demo_routes(
        service, test::DemoAccount{.client_key = {}, .xsi_base_url = xsi.base_url(), .sessions = &sessions});
    // The empty token leaves the Authorization header out, as for a program that has not signed in
    // yet.
    const auto [status, answer] = request("POST", "auth", R"({"password":"demo","user_id":"demo@example.com"})", {});
    ASSERT_EQ(status, 200) << answer.constData();
    const QJsonObject signed_in = QJsonDocument::fromJson(answer).object()["data"].toObject();
    const QByteArray new_token = signed_in["session_token"].toString().toLatin1();
    ASSERT_FALSE(new_token.isEmpty()) << answer.constData();
    // Shows that the sign-in issued a session of its own; otherwise the stream below could open on
    // the token from start().
    EXPECT_NE(new_token, token);

    QWebSocket program_stream;
    program_stream.open(QUrl(QString::fromLatin1(stream_address(new_token))));
    ASSERT_TRUE(wait_until([&] { return program_stream.state() == QAbstractSocket::ConnectedState; }));

    const QByteArray xsi_call_id = ring_and_wait();
    QNetworkReply* listed =
        nam.get(QNetworkRequest(QUrl(signed_in["xsi_base_url"].toString() + "/v2.0/user/" +
                                     QUrl::toPercentEncoding(signed_in["user_id"].toString()) + "/calls")));
    ASSERT_TRUE(wait_until([&] { return listed->isFinished(); }));
    EXPECT_TRUE(listed->readAll().contains("<callId>" + xsi_call_id + "</callId>"));
    listed->deleteLater();
}

// The popup's panels have something to show in the demo: a caller's history, the company's contact
// fields, and a saved contact that the next lookup of its number finds.
TEST_F(DemoCallsTest, TheCrmKeepsHistoryFieldsAndContactsSavedFromThePopup)
{
    start(DemoCallTimes{.ring_every = 0ms, .unanswered_after = 60s});
    const auto history = request("GET", "caller-history?number=%2B15550100142", {}, token);
    ASSERT_EQ(history.first, 200);
    const QJsonObject timeline = QJsonDocument::fromJson(history.second).object();
    EXPECT_EQ(timeline["timeline"].toArray().size(), 3);
    EXPECT_EQ(timeline["counts"]["calls"].toInt(), 2);

    const auto fields = request("GET", "integration/fields", {}, token);
    ASSERT_EQ(fields.first, 200);
    EXPECT_EQ(QJsonDocument::fromJson(fields.second)["fields"].toArray().size(), 4);

    // A number the CRM does not know, saved from the add form and found by the next lookup.
    ASSERT_EQ(request("GET", "integration?number=%2B15550100199", {}, token).second,
              R"({"contacts":[],"default_links":[]})");
    // The null id asks for a new contact, which the answer confirms with "created".
    const auto saved =
        request("POST", "contact", R"({"id":null,"fields":{"Contact":"Kim Doe","Phone":"+15550100199"}})", token);
    ASSERT_EQ(saved.first, 200);
    EXPECT_EQ(QJsonDocument::fromJson(saved.second)["action"].toString(), "created");
    // The number was saved with a leading plus and is looked up without it, so the lookup must not
    // depend on the two being written alike.
    const QJsonArray found =
        QJsonDocument::fromJson(request("GET", "integration?number=15550100199", {}, token).second)["contacts"]
            .toArray();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()["fields"].toArray().first()["value"].toString(), "Kim Doe");

    // A contact without a phone number is refused with 400.
    EXPECT_EQ(request("POST", "contact", R"({"id":null,"fields":{"Contact":"No Phone"}})", token).first, 400);
}

TEST_F(DemoCallsTest, OnlyDemoSessionsAreServed)
{
    start(DemoCallTimes{.ring_every = 0ms, .unanswered_after = 60s});
    for (const QByteArray tail : {"poll", "integration?number=5550100142", "handoff?ext_tracking_id=x",
                                  "caller-history?number=1", "integration/fields"})
        EXPECT_EQ(request("GET", tail, {}, "not-a-session").first, 401) << tail.constData();
    EXPECT_EQ(request("POST", "xsi/proxy", "{}", "not-a-session").first, 401);
    EXPECT_EQ(request("POST", "contact", "{}", "not-a-session").first, 401);
    // The same path answers 200 with a valid token, so the 401 for "poll" above comes from the
    // session and not from an unknown route.
    EXPECT_EQ(request("GET", "poll", {}, token).first, 200);

    QWebSocket stranger;
    bool refused = false;
    // QWebSocket::error names both a getter and a signal, so qOverload picks the signal. It is
    // connected before open() so that the refusal cannot be missed.
    QObject::connect(&stranger, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), [&] { refused = true; });
    stranger.open(QUrl(QString::fromLatin1(stream_address("not-a-session"))));
    ASSERT_TRUE(wait_until([&] { return refused; }));
    // The one connection left is the fixture's own stream; the refused one is not kept.
    EXPECT_EQ(service.websockets().size(), 1u);
}

TEST_F(DemoCallsTest, CallsRingByThemselvesOneAtATimeAndForEachLineOfInput)
{
    start(DemoCallTimes{.ring_every = 150ms, .unanswered_after = 60s});
    ASSERT_TRUE(wait_until([&] { return frames.size() == 1; }));
    // While that call rings, the periodic ring waits.
    EXPECT_FALSE(wait_until([&] { return frames.size() > 1; }, 600ms));

    // A pipe stands in for the terminal, so the test decides when a line arrives and when the
    // input ends.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    demo->ring_on_lines_from(pipe_ends[0]);
    // Two newlines in one write must ring twice, even though the first call is still ringing: 1 +
    // 2 = 3 frames. The rule of one call at a time holds just for the timer.
    ASSERT_EQ(::write(pipe_ends[1], "\n\n", 2), 2);
    ASSERT_TRUE(wait_until([&] { return frames.size() == 3; }));
    ::close(pipe_ends[1]);
    EXPECT_EQ(demo->active_calls().size(), 3u);
    // After its writing end is closed a pipe stays readable and gives end of file, which must not
    // count as a line. The 300 ms also cover two periods of the 150 ms timer, which still has to
    // wait for the ringing calls.
    EXPECT_FALSE(wait_until([&] { return frames.size() > 3; }, 300ms));
    // The reader goes before its descriptor is closed, so nothing is left watching a number the
    // system may hand out again.
    demo.reset();
    ::close(pipe_ends[0]);
}

}  // namespace
}  // namespace quendal
