/*
 * Serves scripted HTTP and WebSocket answers from one listening port. Each TCP connection is read
 * by read_from(), which peeks until a whole request is there and then passes it to answer() or
 * upgrade(). Both record the request and emit request_received before they look up the script, so
 * a slot can still change the script for that very request. HTTP answers leave through
 * write_reply(), while accepted upgrades go to the WebSocket server, which returns them as
 * sessions in `sockets_`. Everything runs on the Qt event loop, so handlers must not block.
 */
#include "tests/fake_service/fake_service.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace quendal::test {

namespace {

QByteArray reason_phrase(int status)
{
    switch (status) {
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 423:
            return "Locked";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Parses the head of one request ("GET /p?q HTTP/1.1\r\nName: value\r\n...").
bool parse_head(const QByteArray& head, RecordedRequest& request)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return false;
    const QList<QByteArray> first = lines.front().trimmed().split(' ');
    if (first.size() < 3)
        return false;
    request.method = first[0];
    const QByteArray target = first[1];
    // "/v1/quendal/ws?token=ab" gives the path "/v1/quendal/ws" and the query "token=ab". Routes
    // see the path alone.
    const auto q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const auto colon = line.indexOf(':');
        // Skips lines without a colon or without a name before it, instead of refusing the
        // request.
        if (colon <= 0)
            continue;
        // Names are stored in lower case because header() looks them up that way. When a name
        // repeats, the last value wins.
        request.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
    }
    request.websocket_upgrade = request.header("upgrade").toLower() == "websocket";
    return true;
}

}  // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // An absent header and an empty one give the same result.
    auto it = headers.find(name.toLower());
    return it == headers.end() ? QByteArray() : it->second;
}

QByteArray RecordedRequest::query_item(const QByteArray& name) const
{
    const QUrlQuery items(QString::fromLatin1(query));
    // Percent escapes are decoded, but QUrlQuery leaves a "+" as it is rather than reading it as a
    // space.
    return items.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toUtf8();
}

Reply Reply::json(int status, const QByteArray& body)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.headers.emplace_back("Content-Type", "application/json");
    return r;
}

// The WebSocket server never listens itself; it gets its connections from upgrade().
FakeService::FakeService(QObject* parent)
    : QObject(parent), ws_server_(QStringLiteral("fake-service"), QWebSocketServer::NonSecureMode)
{
    connect(&server_, &QTcpServer::newConnection, this, &FakeService::accept_connection);
    connect(&ws_server_, &QWebSocketServer::newConnection, this, [this] {
        // Drains the queue, as more than one session may be waiting when the signal is handled.
        while (QWebSocket* ws = ws_server_.nextPendingConnection()) {
            ws->setParent(this);
            // Kept as a QPointer: the socket deletes itself after disconnecting, and the entry
            // then turns null instead of dangling.
            sockets_.emplace_back(ws);
            connect(ws, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
                received_texts_.push_back(text.toUtf8());
                emit websocket_text(text.toUtf8());
            });
            connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
            // Emitted once the session is stored and connected, so a slot may call send_text() at
            // once and reach it.
            emit websocket_connected();
        }
    });
}

FakeService::~FakeService()
{
    // The sessions are children of this object, and QObject deletes children only after the
    // members are gone. Aborting here ends them while the members their signals touch still exist.
    for (auto& ws : sockets_)
        if (ws)
            ws->abort();
}

void FakeService::reset()
{
    routes_.clear();
    upgrades_.clear();
    requests_.clear();
    received_texts_.clear();
    // Must come before sockets_.clear(), since it finds the sessions through that list. Listening
    // and plain HTTP connections go on, and so do delayed replies, which hold their own copies.
    drop_websockets();
    sockets_.clear();
}

bool FakeService::listen(quint16 port)
{
    return server_.listen(QHostAddress::LocalHost, port);
}

quint16 FakeService::port() const
{
    // QTcpServer gives 0 while it is not listening, so origin() and base_url() are useful only
    // after listen().
    return server_.serverPort();
}

QByteArray FakeService::origin() const
{
    return "http://127.0.0.1:" + QByteArray::number(port());
}

QByteArray FakeService::base_url() const
{
    return origin() + "/v1/quendal/";
}

void FakeService::on(const QByteArray& method, const QByteArray& path, Handler handler)
{
    // A handler runs from its place in this map. It may add other routes while it runs, but must
    // not replace its own or call reset(), which would destroy it in mid-call.
    routes_[{method, path}] = std::move(handler);
}

void FakeService::on(const QByteArray& method, const QByteArray& path, Reply reply)
{
    on(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeService::on_upgrade(const QByteArray& path, UpgradeHandler handler)
{
    upgrades_[path] = std::move(handler);
}

std::vector<RecordedRequest> FakeService::requests_to(const QByteArray& path) const
{
    // Returns copies, which stay valid when `requests_` grows or is cleared.
    std::vector<RecordedRequest> found;
    for (const auto& r : requests_)
        if (r.path == path)
            found.push_back(r);
    return found;
}

std::vector<QWebSocket*> FakeService::websockets() const
{
    // Leaves out deleted sessions and those already closing. The result is a separate list, so the
    // senders below can loop over it whatever happens to `sockets_`.
    std::vector<QWebSocket*> open;
    for (const auto& ws : sockets_)
        if (ws && ws->state() == QAbstractSocket::ConnectedState)
            open.push_back(ws.data());
    return open;
}

void FakeService::send_text(const QByteArray& text)
{
    for (QWebSocket* ws : websockets())
        ws->sendTextMessage(QString::fromUtf8(text));
}

void FakeService::send_ping()
{
    for (QWebSocket* ws : websockets())
        ws->ping();
}

void FakeService::close_websockets(QWebSocketProtocol::CloseCode code)
{
    for (QWebSocket* ws : websockets())
        ws->close(code);
}

void FakeService::drop_websockets()
{
    for (QWebSocket* ws : websockets())
        ws->abort();
}

void FakeService::accept_connection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // `this` is the receiver here so that upgrade() can cut this link alone and leave the
        // deleteLater one below intact.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_from(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeService::read_from(QTcpSocket* socket)
{
    // Peek first: a WebSocket upgrade is handed to the WebSocket server with its handshake unread.
    for (;;) {
        // Nothing is consumed until the request is complete, so each readyRead starts again from
        // the head. The early returns simply wait for more data.
        const QByteArray pending = socket->peek(socket->bytesAvailable());
        const auto head_end = pending.indexOf("\r\n\r\n");
        if (head_end < 0)
            return;
        RecordedRequest request;
        if (!parse_head(pending.left(head_end), request)) {
            socket->abort();
            return;
        }
        if (request.websocket_upgrade) {
            upgrade(socket, request, pending.left(head_end + 4));
            return;
        }
        // A missing length reads as 0. With the head ending at 40 and a length of 10, the request
        // is complete at 54 bytes: 40, the 4 of the blank line and the 10 of the body.
        const qsizetype length = request.header("content-length").toLongLong();
        if (pending.size() < head_end + 4 + length)
            return;
        request.body = pending.mid(head_end + 4, length);
        // Takes exactly this request and leaves the start of a following one in the buffer.
        socket->read(head_end + 4 + length);
        // The answer may close the connection, and a slot or handler may delete the socket, so it
        // is tested before further use.
        QPointer<QTcpSocket> alive(socket);
        answer(socket, request);
        // Bytes of a next request that are already buffered may bring no new readyRead, so the
        // loop goes on while some are left.
        if (!alive || alive->state() != QAbstractSocket::ConnectedState || alive->bytesAvailable() == 0)
            return;
    }
}

void FakeService::answer(QTcpSocket* socket, const RecordedRequest& request)
{
    // Stored before the handler runs, so the handler finds its own request as the last in
    // requests().
    requests_.push_back(request);
    emit request_received(request);
    Reply reply;
    auto it = routes_.find({request.method, request.path});
    if (it != routes_.end())
        reply = it->second(request);
    else
        reply = Reply::json(404, R"({"error":"not found"})");
    const bool keep_alive = request.header("connection").toLower() != "close";
    // The answer to HEAD is the head alone: its length says what a GET would carry.
    write_reply(QPointer<QTcpSocket>(socket), std::move(reply), keep_alive, request.method != "HEAD");
}

void FakeService::write_reply(QPointer<QTcpSocket> socket, Reply reply, bool keep_alive, bool send_body)
{
    // The order of these tests decides how flags combine: `hang` wins over all, and `delay` comes
    // before `drop`, so a connection can be dropped after a wait.
    if (reply.hang)
        return;
    if (reply.delay.count() > 0) {
        const auto delay = reply.delay;
        // Cleared so that the second pass through this function goes on to send instead of waiting
        // again.
        reply.delay = std::chrono::milliseconds(0);
        QTimer::singleShot(delay, this, [this, socket, reply, keep_alive, send_body] {
            write_reply(socket, reply, keep_alive, send_body);
        });
        return;
    }
    // The client may have gone during the delay, in which case the pointer is null and the reply
    // is discarded.
    if (!socket)
        return;
    if (reply.drop) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // Counts the whole body even when it is trickled or left out for HEAD, so the client knows how
    // much to expect.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    socket->write(head);
    if (!send_body) {
        if (!keep_alive)
            socket->disconnectFromHost();
        return;
    }
    if (reply.trickle_bytes > 0 && !reply.body.isEmpty()) {
        // Shared so that successive ticks cut from the same bytes. A 10-byte body in pieces of 4
        // goes out as 4, 4 and 2, the first piece after one interval.
        auto remaining = std::make_shared<QByteArray>(reply.body);
        // As a child of the socket, the timer dies with it when the client leaves early.
        auto* timer = new QTimer(socket);
        timer->setInterval(reply.trickle_every);
        const int piece = reply.trickle_bytes;
        connect(timer, &QTimer::timeout, socket, [socket, remaining, timer, piece] {
            if (!socket)
                return;
            socket->write(remaining->left(piece));
            remaining->remove(0, piece);
            if (remaining->isEmpty())
                timer->stop();
        });
        timer->start();
        return;
    }
    socket->write(reply.body);
    // Closes only after Qt has sent the bytes still waiting to be written, so the body is not cut
    // short.
    if (!keep_alive)
        socket->disconnectFromHost();
}

void FakeService::upgrade(QTcpSocket* socket, const RecordedRequest& request, const QByteArray& raw_head)
{
    requests_.push_back(request);
    emit request_received(request);
    UpgradeReply reply;
    auto it = upgrades_.find(request.path);
    if (it != upgrades_.end())
        reply = it->second(request);
    else
        reply = UpgradeReply{404, R"({"error":"not found"})", false};
    if (reply.hang) {
        // Takes the handshake off the socket; left there, the next readyRead would parse and
        // record it again.
        socket->read(raw_head.size());
        return;
    }
    if (reply.status != 101) {
        socket->read(raw_head.size());
        Reply refusal = Reply::json(reply.status, reply.body);
        write_reply(QPointer<QTcpSocket>(socket), refusal, false);
        return;
    }
    // The WebSocket server reads the handshake itself from the socket.
    disconnect(socket, nullptr, this, nullptr);
    ws_server_.handleConnection(socket);
}

}  // namespace quendal::test
