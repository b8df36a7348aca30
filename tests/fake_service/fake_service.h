#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace quendal::test {

// One request as the fake service received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;                           // without the query
    QByteArray query;                          // raw, without "?"
    std::map<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    bool websocket_upgrade = false;

    QByteArray header(const QByteArray& name) const;
    // A query parameter, percent-decoded; empty when absent.
    QByteArray query_item(const QByteArray& name) const;
};

// The scripted answer to one request.
struct Reply {
    int status = 200;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds delay{0};
    bool drop = false;  // close the connection without an answer
    bool hang = false;  // never answer (the connection stays open)
    // Sends the body in pieces of `trickle_bytes` every `trickle_every` (a slow peer).
    int trickle_bytes = 0;
    std::chrono::milliseconds trickle_every{0};

    static Reply json(int status, const QByteArray& body);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// The scripted answer to a WebSocket upgrade: 101 completes the handshake; any other status answers
// with that status and body; `hang` leaves the handshake without an answer.
struct UpgradeReply {
    int status = 101;
    QByteArray body;
    bool hang = false;
};

using UpgradeHandler = std::function<UpgradeReply(const RecordedRequest&)>;

// A loopback stand-in for the maker's service (and, later, the XSI server): HTTP/1.1 routes and a
// WebSocket stream on 127.0.0.1 with a port picked by the system, scripted per test and recording
// every request with its headers and body.
class FakeService : public QObject {
    Q_OBJECT
public:
    explicit FakeService(QObject* parent = nullptr);
    ~FakeService() override;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool listen(quint16 port = 0);
    // Forgets every route, upgrade script, recorded request and received text, and drops open
    // WebSocket sessions.
    void reset();
    // Stops listening; open connections stay.
    void close() { server_.close(); }
    quint16 port() const;
    // "http://127.0.0.1:{port}" and "http://127.0.0.1:{port}/v1/quendal/".
    QByteArray origin() const;
    QByteArray base_url() const;

    // Routes by method and exact path ("/v1/quendal/auth"). A later route for the same pair replaces
    // the earlier one. Unrouted requests get 404.
    void on(const QByteArray& method, const QByteArray& path, Handler handler);
    void on(const QByteArray& method, const QByteArray& path, Reply reply);
    void on_upgrade(const QByteArray& path, UpgradeHandler handler);

    const std::vector<RecordedRequest>& requests() const { return requests_; }
    std::vector<RecordedRequest> requests_to(const QByteArray& path) const;
    void clear_requests() { requests_.clear(); }

    // The open WebSocket sessions, oldest first.
    std::vector<QWebSocket*> websockets() const;
    void send_text(const QByteArray& text);  // to every open session
    void send_ping();
    void close_websockets(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    void drop_websockets();  // abort the TCP connections without a close frame
    const std::vector<QByteArray>& received_texts() const { return received_texts_; }

signals:
    void request_received(const quendal::test::RecordedRequest& request);
    void websocket_connected();
    void websocket_text(const QByteArray& text);

private:
    void accept_connection();
    void read_from(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const RecordedRequest& request);
    void upgrade(QTcpSocket* socket, const RecordedRequest& request, const QByteArray& raw_head);
    void write_reply(QPointer<QTcpSocket> socket, Reply reply, bool keep_alive, bool send_body = true);

    QTcpServer server_;
    QWebSocketServer ws_server_;
    std::map<std::pair<QByteArray, QByteArray>, Handler> routes_;
    std::map<QByteArray, UpgradeHandler> upgrades_;
    std::vector<RecordedRequest> requests_;
    std::vector<QPointer<QWebSocket>> sockets_;
    std::vector<QByteArray> received_texts_;
};

}  // namespace quendal::test
