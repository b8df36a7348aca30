/*
 * Runs the scripted HTTP and WebSocket server against Qt's own network clients over loopback. Each
 * test starts the service, scripts a route, sends a real request and then looks at both ends: what
 * the client received and what the service recorded. Qt's network calls return before the work is
 * done, so each step waits for a condition before its result is read.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include "tests/fake_service/fake_service.h"
#include "tests/support/program.h"

namespace quendal {
namespace {

using test::FakeService;
using test::Reply;
using test::wait_until;

// The fake service is the peer of many tests; these check that it speaks plain HTTP and WebSocket
// the way Qt's clients expect, so that a failing test elsewhere points at the program.
TEST(FakeServiceTest, AnswersRoutesAndRecordsRequests)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    // The route is scripted by its full path, while the request below appends only "auth" to
    // base_url(), so the base address has to end in "/v1/quendal/".
    service.on("POST", "/v1/quendal/auth", Reply::json(200, R"({"ok":true})"));

    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QString::fromLatin1(service.base_url() + "auth?x=1%202")));
    request.setRawHeader("X-Test", "yes");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = nam.post(request, QByteArray(R"({"a":1})"));
    ASSERT_TRUE(wait_until([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->readAll(), R"({"ok":true})");

    ASSERT_EQ(service.requests().size(), 1u);
    const auto& recorded = service.requests().front();
    EXPECT_EQ(recorded.method, "POST");
    // The path is recorded without its query. The query item is decoded, so 1%202 reads as "1 2",
    // and a header sent as X-Test is found under its lower-case name.
    EXPECT_EQ(recorded.path, "/v1/quendal/auth");
    EXPECT_EQ(recorded.query_item("x"), "1 2");
    EXPECT_EQ(recorded.header("x-test"), "yes");
    EXPECT_EQ(recorded.body, R"({"a":1})");

    // A path that no test scripted is answered with 404, so a wrong address shows up as a status
    // and not as a wait that never ends.
    QNetworkReply* missing = nam.get(QNetworkRequest(QUrl(QString::fromLatin1(service.base_url() + "nope"))));
    ASSERT_TRUE(wait_until([&] { return missing->isFinished(); }));
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    // The caller owns the replies of QNetworkAccessManager, and Qt asks for deleteLater rather
    // than a direct delete.
    reply->deleteLater();
    missing->deleteLater();
}

TEST(FakeServiceTest, DropsTheConnectionWhenScriptedTo)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    Reply dropped;
    dropped.drop = true;
    service.on("GET", "/drop", dropped);

    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(QString::fromLatin1(service.origin() + "/drop"))));
    ASSERT_TRUE(wait_until([&] { return reply->isFinished(); }));
    // Only the presence of an error is checked, not its kind.
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
}

TEST(FakeServiceTest, CompletesOrRefusesWebSocketUpgrades)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    // The handler captures this by reference, so changing it later changes the answer of the same
    // route. 101 is the HTTP status that accepts an upgrade.
    int status = 101;
    service.on_upgrade("/v1/quendal/ws", [&](const test::RecordedRequest&) {
        return test::UpgradeReply{.status = status, .body = {}, .hang = false};
    });

    QWebSocket client;
    std::vector<QString> received;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& t) { received.push_back(t); });
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/quendal/ws?token=abc").arg(service.port())));
    ASSERT_TRUE(wait_until([&] { return service.websockets().size() == 1; }));
    // The two ends learn of the connection separately, so both are waited for before any text is
    // sent.
    ASSERT_TRUE(wait_until([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    EXPECT_EQ(service.requests().back().query_item("token"), "abc");

    service.send_text(R"({"type":"lifecycle"})");
    ASSERT_TRUE(wait_until([&] { return received.size() == 1; }));
    EXPECT_EQ(received.front(), R"({"type":"lifecycle"})");
    client.sendTextMessage("hello");
    ASSERT_TRUE(wait_until([&] { return service.received_texts().size() == 1; }));

    service.close_websockets();
    ASSERT_TRUE(wait_until([&] { return client.state() == QAbstractSocket::UnconnectedState; }));

    // From here the route refuses: the next client gets 401 in answer to its upgrade.
    status = 401;
    QWebSocket refused;
    std::optional<QAbstractSocket::SocketError> error;
    // QWebSocket::error names both a getter and a signal; qOverload picks the signal by its
    // argument.
    QObject::connect(&refused, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     [&](QAbstractSocket::SocketError e) { error = e; });
    refused.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/quendal/ws").arg(service.port())));
    ASSERT_TRUE(wait_until([&] { return error.has_value(); }));
    EXPECT_NE(refused.state(), QAbstractSocket::ConnectedState);
}

}  // namespace
}  // namespace quendal
