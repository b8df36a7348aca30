#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>

#include <QCoroTask>
#include <QNetworkRequest>
#include <QObject>
#include <QWebSocket>

#include "calls/stream_error.h"

namespace quendal {

namespace platform {
class Clock;
}

// The connect and the opening handshake together may take this long; a peer that accepts the
// connection but never answers the upgrade must not leave the stream dead.
inline constexpr std::chrono::seconds kConnectTimeout{30};

// The largest frame and message the stream accepts; real frames are a few kilobytes.
inline constexpr std::int64_t kMaxIncomingMessageBytes = 1024 * 1024;

// "{address}?token={percent-encoded token}&v={version}".
std::string stream_open_address(const std::string& ws_address, const std::string& token);

// Why a connect or handshake failed, from the client library's text: a refused token ("401
// Unauthorized"), a refusal ("403: {text}"), a held session ("LOCKED:60": the service's answer is not
// read, so the wait is always 60 s) or anything else ("ws_connect: {text}").
StreamError classify_connect_error(const std::string& text);

// An error text with every form of the token taken out: the client library may quote the address.
std::string scrub_token(std::string text, const std::string& token);

// The upgrade request for the stream: the address checked (not empty, a valid ws:// or wss:// address
// with a host) and the client and bearer headers, each left out where its value cannot be sent. The
// error's text never holds the token.
std::expected<QNetworkRequest, StreamError> stream_open_request(const std::string& ws_address, const std::string& token,
                                                                const std::string& client_key);

// What the socket and the ticker report to the session, in the order it happened.
struct SocketEvent {
    enum class Kind { Connected, Failed, Tick, Text, Binary, Pong, Close, Ended };
    Kind kind = Kind::Failed;
    std::string text;
};

// The session's inbox. Signals and ticks are queued here and the session takes them one at a time,
// so a message is handled completely (including a calls-list fetch) before the next is read. The
// waiting session is resumed from the event loop, never from inside a socket signal.
class EventQueue {
public:
    void push(SocketEvent event);

    struct Awaiter {
        EventQueue& queue;
        bool await_ready() const noexcept { return !queue.events_.empty(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { queue.waiter_ = handle; }
        SocketEvent await_resume();
    };
    Awaiter next() { return Awaiter{*this}; }

    QObject* context() { return &context_; }
    bool empty() const { return events_.empty(); }

private:
    std::deque<SocketEvent> events_;
    std::coroutine_handle<> waiter_;
    QObject context_;
};

// One WebSocket to the stream with its inbox: every signal of the socket becomes an event there.
// When it goes, the socket is let go to finish its closing handshake, for a few seconds at most.
class StreamSocket {
public:
    StreamSocket();
    ~StreamSocket();
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;

    void open(const QNetworkRequest& request) { socket_->open(request); }
    EventQueue& inbox() { return inbox_; }
    bool is_open() const { return socket_->state() == QAbstractSocket::ConnectedState; }
    void ping() { socket_->ping(); }
    void abort() { socket_->abort(); }

private:
    void on_disconnected();
    void on_about_to_close();

    EventQueue inbox_;
    std::unique_ptr<QWebSocket> socket_;
    bool connected_ = false;
    bool closing_ = false;  // a Close from either side is under way
};

// Opens the socket with `request` and waits for the opening handshake, for at most kConnectTimeout
// on `clock`: success once connected, otherwise why not (classified, without the token). A failed
// socket is aborted.
QCoro::Task<std::expected<void, StreamError>> await_handshake(StreamSocket& socket, QNetworkRequest request,
                                                              platform::Clock& clock, std::string token);

}  // namespace quendal
