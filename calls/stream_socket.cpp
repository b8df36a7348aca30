/*
 * Opens the call stream's WebSocket and turns Qt's signals into a queue of events that a coroutine
 * awaits one at a time. The request is built first, or refused with an error; `await_handshake`
 * then opens the socket and reads its inbox until the connection stands or fails, a time-out
 * arriving as one more failure event. The flags `connected_` and `closing_` decide whether a
 * disconnect is reported as a failed handshake, an orderly end or a cut. Handshake failures are
 * scrubbed of the token before they are sorted into a `StreamError`.
 */
#include "calls/stream_socket.h"

#include <functional>
#include <regex>
#include <utility>

#include <QNetworkProxy>
#include <QTimer>
#include <QUrl>

#include "context/identity.h"
#include "core/http_client.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/tasks.h"
#include "platform/clock.h"

namespace quendal {

namespace {

using Result = std::expected<void, StreamError>;

using namespace std::chrono_literals;

constexpr auto kCloseGrace = 5s;
// A held session's wait: the service's refusal is not read, so its own figure is never known.
constexpr std::uint64_t kDefaultLockSeconds = 60;

// The time limit of one connect and handshake. It outlives the session when the session is quicker.
struct ConnectLimit {
    // Set once the handshake is decided; the timer task reads it after its sleep and then leaves
    // the socket alone.
    bool done = false;
    bool fired = false;
    // Holds a reference to the socket, so it must be cleared before the socket can go away.
    std::function<void()> expire;
};

QCoro::Task<> enforce_connect_limit(platform::Clock& clock, std::shared_ptr<ConnectLimit> limit)
{
    co_await clock.sleep(kConnectTimeout);
    if (limit->done)
        co_return;
    limit->fired = true;
    if (limit->expire)
        limit->expire();
}

bool valid_header_value(const std::string& value)
{
    // Tab and printable ASCII pass, and so does an empty value. Line breaks fail, as they would
    // start a new header line, and so do the bytes of non-ASCII text. Unsigned, so that bytes from
    // 0x80 up do not compare as negative.
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

// A refused upgrade reads "HTTP error: {code} {reason}", so that the code always stands between blanks.
std::string connect_failure_text(const QString& qt_error)
{
    const std::string text = qt_error.isEmpty() ? "the connection closed during the handshake" : qt_error.toStdString();
    // "status code: 423 (Locked)" becomes "HTTP error: 423 Locked". The blank after the code is
    // there even when the reason is empty.
    static const std::regex status(R"(status code: (\d{3}) \(([^)]*)\))");
    std::smatch match;
    if (std::regex_search(text, match, status))
        return "HTTP error: " + match[1].str() + " " + match[2].str();
    return text;
}

}  // namespace

std::string stream_open_address(const std::string& ws_address, const std::string& token)
{
    // Encoded, so that an `&` or `#` in the token cannot cut the query short.
    return ws_address + "?token=" + percent_encode(token) + "&v=" + std::string(kVersion);
}

StreamError classify_connect_error(const std::string& text)
{
    // The blanks on both sides keep a longer number such as 14015 from being read as a refused
    // token.
    if (text.find(" 401 ") != std::string::npos || text.find("Unauthorized") != std::string::npos)
        return StreamError::unauthorized();
    if (text.find(" 403 ") != std::string::npos || text.find("Forbidden") != std::string::npos)
        return StreamError::forbidden(text);
    if (text.find(" 423 ") != std::string::npos)
        return StreamError::locked(kDefaultLockSeconds);
    return StreamError::other("ws_connect: " + text);
}

std::string scrub_token(std::string text, const std::string& token)
{
    // QUrl's error text repeats its input after this mark, and that input holds the token, so
    // everything from here on is dropped.
    if (const auto source = text.find("; source was"); source != std::string::npos)
        text.erase(source);
    // The address carries the token percent-encoded, so both spellings are looked for.
    for (const std::string& secret : {token, percent_encode(token)}) {
        // An empty string is found at every position, and the loop below would never end.
        if (secret.empty())
            continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "[redacted]");
    }
    return redact_secrets(text);
}

std::expected<QNetworkRequest, StreamError> stream_open_request(const std::string& ws_address, const std::string& token,
                                                                const std::string& client_key)
{
    if (ws_address.empty())
        return std::unexpected(StreamError::other("ws_url empty (server didn't provide websocket_url)"));
    const QUrl url(QString::fromStdString(stream_open_address(ws_address, token)), QUrl::StrictMode);
    if (!url.isValid())
        return std::unexpected(
            StreamError::other("ws_request_build: " + scrub_token(url.errorString().toStdString(), token)));
    const QString scheme = url.scheme().toLower();
    // This and the missing host go through `classify_connect_error`, so they read "ws_connect:
    // ..." like a failed connection.
    if (scheme != "ws" && scheme != "wss")
        return std::unexpected(classify_connect_error("URL error: unsupported scheme \"" +
                                                      scrub_token(scheme.toStdString(), token) + "\""));
    if (url.host().isEmpty())
        return std::unexpected(classify_connect_error("URL error: no host name in the address"));

    QNetworkRequest request(url);
    // A value that does not pass leaves its header out, and the request is still made.
    if (valid_header_value(client_key))
        request.setRawHeader("X-Quendal-Client", QByteArray::fromStdString(client_key));
    const auto [auth_name, auth_value] = bearer(token);
    if (valid_header_value(auth_value))
        request.setRawHeader(QByteArray::fromStdString(auth_name), QByteArray::fromStdString(auth_value));
    return request;
}

void EventQueue::push(SocketEvent event)
{
    events_.push_back(std::move(event));
    if (waiter_) {
        // The waiter is cleared before its resumption is queued, so a second push cannot resume
        // the same coroutine twice. Going through the event loop keeps the consumer from running
        // inside the signal handler that pushed.
        auto handle = std::exchange(waiter_, {});
        QMetaObject::invokeMethod(
            &context_, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
}

SocketEvent EventQueue::Awaiter::await_resume()
{
    // Needs a non-empty queue, as `front()` on an empty one is undefined.
    SocketEvent event = std::move(queue.events_.front());
    queue.events_.pop_front();
    return event;
}

StreamSocket::StreamSocket() : socket_(std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::VersionLatest))
{
    QWebSocket* ws = socket_.get();
    // Connects directly, whatever proxy the application has set.
    ws->setProxy(QNetworkProxy::NoProxy);
    // A peer cannot make the program hold an endless message: past this the socket closes with
    // "too big" and the stream reconnects.
    ws->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    ws->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    QObject* context = inbox_.context();
    QObject::connect(ws, &QWebSocket::connected, context, [this] {
        connected_ = true;
        inbox_.push({SocketEvent::Kind::Connected, {}});
    });
    QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
                     [this](QAbstractSocket::SocketError) {
                         // Errors after the handshake are left to `on_disconnected`. Before it,
                         // both may queue a failure, and `await_handshake` returns at the first.
                         if (!connected_)
                             inbox_.push({SocketEvent::Kind::Failed, connect_failure_text(socket_->errorString())});
                     });
    QObject::connect(ws, &QWebSocket::disconnected, context, [this] { on_disconnected(); });
    QObject::connect(ws, &QWebSocket::textMessageReceived, context, [this](const QString& text) {
        inbox_.push({SocketEvent::Kind::Text, text.toStdString()});
    });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, context, [this](const QByteArray&) {
        // The payload is dropped; a reader learns just that a binary message came.
        inbox_.push({SocketEvent::Kind::Binary, {}});
    });
    QObject::connect(ws, &QWebSocket::pong, context, [this](quint64, const QByteArray&) {
        inbox_.push({SocketEvent::Kind::Pong, {}});
    });
    QObject::connect(ws, &QWebSocket::aboutToClose, context, [this] { on_about_to_close(); });
}

void StreamSocket::on_disconnected()
{
    if (!connected_) {
        inbox_.push({SocketEvent::Kind::Failed, connect_failure_text(socket_->errorString())});
        return;
    }
    // After a Close from either side the connection simply ends; without one it was cut.
    std::string cut;
    if (!closing_) {
        cut = socket_->errorString().toStdString();
        // Without a usable cause from Qt a fixed text stands in, because an empty text on `Ended`
        // means an orderly end.
        if (cut.empty() || socket_->error() == QAbstractSocket::UnknownSocketError)
            cut = "the connection ended without a closing handshake";
    }
    inbox_.push({SocketEvent::Kind::Ended, cut});
}

void StreamSocket::on_about_to_close()
{
    if (closing_)
        return;
    // Marks the end as orderly for `on_disconnected` and keeps a second signal from queuing
    // another `Close`.
    closing_ = true;
    inbox_.push({SocketEvent::Kind::Close, "code=" + std::to_string(static_cast<int>(socket_->closeCode())) +
                                               " reason=\"" + socket_->closeReason().toStdString() + "\""});
}

// The socket outlives the session only to finish its closing handshake, and never by more than a few
// seconds.
StreamSocket::~StreamSocket()
{
    // The handlers capture `this`, so they are cut off before the closing below can emit signals
    // into a destroyed object.
    socket_->disconnect(inbox_.context());
    QWebSocket* leaving = socket_.release();
    // An unconnected socket will not emit `disconnected` again, so it is deleted without waiting
    // for that signal.
    if (leaving->state() == QAbstractSocket::UnconnectedState) {
        leaving->deleteLater();
        return;
    }
    QObject::connect(leaving, &QWebSocket::disconnected, leaving, &QObject::deleteLater);
    // For a peer that never finishes the handshake. With `leaving` as the context, the timer
    // lapses if the socket is deleted first.
    QTimer::singleShot(kCloseGrace, leaving, &QObject::deleteLater);
    if (!closing_) {
        closing_ = true;
        leaving->close();
    }
}

QCoro::Task<Result> await_handshake(StreamSocket& socket, QNetworkRequest request, platform::Clock& clock,
                                    std::string token)
{
    // Shared with the timer task, which sleeps out its full time even when this coroutine has long
    // returned.
    auto limit = std::make_shared<ConnectLimit>();
    limit->expire = [&socket] {
        // The time-out is queued like any other failure, so the loop below has a single path for
        // giving up.
        socket.inbox().push({SocketEvent::Kind::Failed,
                             "connect and handshake timed out after " + std::to_string(kConnectTimeout.count()) + "s"});
    };
    const auto settle = [&limit] {
        limit->done = true;
        limit->expire = nullptr;
    };
    spawn_task("ws_connect_limit", enforce_connect_limit(clock, limit));
    socket.open(request);

    for (;;) {
        // Events of other kinds are taken and ignored until the handshake is decided.
        SocketEvent event = co_await socket.inbox().next();
        if (event.kind == SocketEvent::Kind::Connected)
            break;
        if (event.kind == SocketEvent::Kind::Failed) {
            // Settled before the abort, so the timer can no longer reach a socket the caller may
            // now destroy.
            settle();
            socket.abort();
            co_return std::unexpected(classify_connect_error(scrub_token(event.text, token)));
        }
    }
    settle();
    co_return Result{};
}

}  // namespace quendal
