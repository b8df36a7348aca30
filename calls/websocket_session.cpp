#include "calls/websocket_session.h"

#include <coroutine>
#include <deque>
#include <limits>
#include <regex>
#include <utility>

#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "calls/calls_list.h"
#include "calls/calls_poll.h"
#include "calls/lifecycle.h"
#include "calls/popup_close_rules.h"
#include "calls/stream_control.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/tasks.h"
#include "platform/clock.h"
#include "platform/outside_json.h"

namespace quendal {

namespace {

using Result = std::expected<void, std::string>;

using namespace std::chrono_literals;

constexpr auto kCloseGrace = 5s;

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
    void push(SocketEvent event)
    {
        events_.push_back(std::move(event));
        if (waiter_) {
            auto handle = std::exchange(waiter_, {});
            QMetaObject::invokeMethod(
                &context_, [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }

    struct Awaiter {
        EventQueue& queue;
        bool await_ready() const noexcept { return !queue.events_.empty(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { queue.waiter_ = handle; }
        SocketEvent await_resume()
        {
            SocketEvent event = std::move(queue.events_.front());
            queue.events_.pop_front();
            return event;
        }
    };
    Awaiter next() { return Awaiter{*this}; }

    QObject* context() { return &context_; }
    bool empty() const { return events_.empty(); }

private:
    std::deque<SocketEvent> events_;
    std::coroutine_handle<> waiter_;
    QObject context_;
};

// The time limit of one connect and handshake. It outlives the session when the session is quicker.
struct ConnectLimit {
    bool done = false;
    bool fired = false;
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
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

// An error text with every form of the token taken out: the client library may quote the address.
std::string scrub(std::string text, const std::string& token)
{
    if (const auto source = text.find("; source was"); source != std::string::npos)
        text.erase(source);
    for (const std::string& secret : {token, percent_encode(token)}) {
        if (secret.empty())
            continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "[redacted]");
    }
    return redact_secrets(text);
}

// A refused upgrade reads "HTTP error: {code} {reason}", so that the code always stands between blanks.
std::string connect_failure_text(const QString& qt_error)
{
    const std::string text = qt_error.isEmpty() ? "the connection closed during the handshake" : qt_error.toStdString();
    static const std::regex status(R"(status code: (\d{3}) \(([^)]*)\))");
    std::smatch match;
    if (std::regex_search(text, match, status))
        return "HTTP error: " + match[1].str() + " " + match[2].str();
    return text;
}

std::uint64_t now_seconds(AppHandle app)
{
    return app.clock->unix_seconds();
}

void note_message(AppHandle app)
{
    const std::uint64_t now = now_seconds(app);
    app.state->last_stream_bytes_at.set(now);
    app.state->last_frame_at.set(now);
    app.state->frames_since_connect.fetch_add(1);
}

void hand_on_calls(AppHandle app, StreamTracker& tracker, const std::vector<nlohmann::json>& calls)
{
    popups_from_calls(app, calls, tracker);
    close_sweep(app, tracker, calls);
}

}  // namespace

std::string stream_open_address(const std::string& ws_address, const std::string& token)
{
    return ws_address + "?token=" + percent_encode(token) + "&v=" + std::string(kVersion);
}

std::string classify_connect_error(const std::string& text)
{
    if (text.find(" 401 ") != std::string::npos || text.find("Unauthorized") != std::string::npos)
        return "401 Unauthorized";
    if (text.find(" 403 ") != std::string::npos || text.find("Forbidden") != std::string::npos)
        return "403: " + text;
    if (text.find(" 423 ") != std::string::npos)
        return "LOCKED:60";
    return "ws_connect: " + text;
}

StreamFrameSummary summarize_frame(const nlohmann::json& frame)
{
    StreamFrameSummary summary;
    if (!frame.is_object())
        return summary;
    summary.event = string_field(frame, "event").value_or("");
    summary.trace_id = string_field(frame, "trace_id").value_or("");
    const nlohmann::json* stamp = json_field(frame, "publisher_published_us");
    if (!stamp)
        stamp = json_field(frame, "published_at_us");
    if (stamp)
        if (const auto value = json_int64(*stamp); value && *value > 0)
            summary.stamp_us = *value;
    return summary;
}

std::string frame_log_line(const StreamFrameSummary& frame, std::int64_t now_us)
{
    const std::string event = escape_control_characters(frame.event);
    if (!frame.stamp_us)
        return "WS FRAME: event=" + event + " (no trace)";
    const std::int64_t lag_ms = (now_us - *frame.stamp_us) / 1000;
    return "WS FRAME: event=" + event + " trace_id=" + escape_control_characters(frame.trace_id) +
           " lag_ms=" + std::to_string(lag_ms);
}

QCoro::Task<> ws_ping_ticker(std::shared_ptr<TickChannel> sender, platform::Clock& clock)
{
    for (;;) {
        co_await clock.sleep(kPingPeriod);
        if (sender->closed)
            co_return;
        // One tick waiting is enough: the session pings once for it.
        if (!sender->pending) {
            sender->pending = true;
            if (sender->wake)
                sender->wake();
        }
    }
}

QCoro::Task<Result> ws_session(AppHandle app, HttpClient& client, StreamTracker& tracker, std::string ws_address,
                               std::string poll_address, std::string token, std::uint64_t generation)
{
    if (ws_address.empty())
        co_return std::unexpected(std::string("ws_url empty (server didn't provide websocket_url)"));

    // Opening: nothing is logged and no bookkeeping changes until the handshake is done.
    const QUrl url(QString::fromStdString(stream_open_address(ws_address, token)), QUrl::StrictMode);
    if (!url.isValid())
        co_return std::unexpected("ws_request_build: " + scrub(url.errorString().toStdString(), token));
    const QString scheme = url.scheme().toLower();
    if (scheme != "ws" && scheme != "wss")
        co_return std::unexpected(
            classify_connect_error("URL error: unsupported scheme \"" + scrub(scheme.toStdString(), token) + "\""));
    if (url.host().isEmpty())
        co_return std::unexpected(classify_connect_error("URL error: no host name in the address"));

    QNetworkRequest request(url);
    const std::string& client_key = build_settings_of(app).client_key;
    if (valid_header_value(client_key))
        request.setRawHeader("X-Quendal-Client", QByteArray::fromStdString(client_key));
    const auto [auth_name, auth_value] = bearer(token);
    if (valid_header_value(auth_value))
        request.setRawHeader(QByteArray::fromStdString(auth_name), QByteArray::fromStdString(auth_value));

    EventQueue queue;
    auto socket = std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::VersionLatest);
    socket->setProxy(QNetworkProxy::NoProxy);
    // A peer cannot make the program hold an endless message: past this the socket closes with
    // "too big" and the stream reconnects.
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    QWebSocket* ws = socket.get();
    bool connected = false;
    bool closing = false;  // our own Close is under way
    QObject* context = queue.context();
    QObject::connect(ws, &QWebSocket::connected, context, [&] {
        connected = true;
        queue.push({SocketEvent::Kind::Connected, {}});
    });
    QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
                     [&, ws](QAbstractSocket::SocketError) {
                         if (!connected)
                             queue.push({SocketEvent::Kind::Failed, connect_failure_text(ws->errorString())});
                     });
    QObject::connect(ws, &QWebSocket::disconnected, context, [&, ws] {
        if (!connected) {
            queue.push({SocketEvent::Kind::Failed, connect_failure_text(ws->errorString())});
            return;
        }
        // After a Close from either side the connection simply ends; without one it was cut.
        std::string cut;
        if (!closing) {
            cut = ws->errorString().toStdString();
            if (cut.empty() || ws->error() == QAbstractSocket::UnknownSocketError)
                cut = "the connection ended without a closing handshake";
        }
        queue.push({SocketEvent::Kind::Ended, cut});
    });
    QObject::connect(ws, &QWebSocket::textMessageReceived, context, [&](const QString& text) {
        queue.push({SocketEvent::Kind::Text, text.toStdString()});
    });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, context, [&](const QByteArray&) {
        queue.push({SocketEvent::Kind::Binary, {}});
    });
    QObject::connect(ws, &QWebSocket::pong, context, [&](quint64, const QByteArray&) {
        queue.push({SocketEvent::Kind::Pong, {}});
    });
    QObject::connect(ws, &QWebSocket::aboutToClose, context, [&, ws] {
        if (closing)
            return;
        closing = true;
        queue.push({SocketEvent::Kind::Close, "code=" + std::to_string(static_cast<int>(ws->closeCode())) +
                                                  " reason=\"" + ws->closeReason().toStdString() + "\""});
    });

    // The socket outlives the session only to finish its closing handshake, and never by more than
    // a few seconds.
    auto finish = [&](Result result) {
        ws->disconnect(context);
        QWebSocket* leaving = socket.release();
        if (leaving->state() == QAbstractSocket::UnconnectedState) {
            leaving->deleteLater();
            return result;
        }
        QObject::connect(leaving, &QWebSocket::disconnected, leaving, &QObject::deleteLater);
        QTimer::singleShot(kCloseGrace, leaving, &QObject::deleteLater);
        if (!closing) {
            closing = true;
            leaving->close();
        }
        return result;
    };

    auto limit = std::make_shared<ConnectLimit>();
    limit->expire = [&queue] {
        queue.push({SocketEvent::Kind::Failed,
                    "connect and handshake timed out after " + std::to_string(kConnectTimeout.count()) + "s"});
    };
    spawn_task("ws_connect_limit", enforce_connect_limit(*app.clock, limit));
    ws->open(request);

    for (;;) {
        SocketEvent event = co_await queue.next();
        if (event.kind == SocketEvent::Kind::Connected)
            break;
        if (event.kind == SocketEvent::Kind::Failed) {
            limit->done = true;
            limit->expire = nullptr;
            ws->abort();
            co_return finish(std::unexpected(classify_connect_error(scrub(event.text, token))));
        }
    }
    limit->done = true;
    limit->expire = nullptr;

    write_log("WS: connected");
    const std::uint64_t connected_at = now_seconds(app);
    app.state->last_stream_bytes_at.set(connected_at);
    app.state->stream_connected_at.set(connected_at);
    app.state->frames_since_connect.store(0);

    auto initial = co_await poll_calls(client, poll_address, token);
    if (!initial) {
        write_log("WS: initial poll error: " + initial.error());
    } else {
        write_log("WS: initial poll " + std::to_string(initial->size()) + " calls");
        hand_on_calls(app, tracker, *initial);
    }

    auto ticks = std::make_shared<TickChannel>();
    ticks->wake = [&queue] { queue.push({SocketEvent::Kind::Tick, {}}); };
    spawn_task("ws_ping_ticker", ws_ping_ticker(ticks, *app.clock));
    auto stop_ticker = [&] {
        ticks->closed = true;
        ticks->wake = nullptr;
    };

    // Frames that ask for the calls list while earlier messages are still waiting are merged: the
    // list is fetched once the inbox is empty, for the last of them.
    std::optional<StreamFrameSummary> fetch_for;
    for (;;) {
        if (!stream_is_current(app, generation))
            break;
        if (fetch_for && queue.empty()) {
            const StreamFrameSummary trigger = *std::exchange(fetch_for, std::nullopt);
            auto calls = co_await poll_calls(client, poll_address, token);
            const std::string trace_id = escape_control_characters(trigger.trace_id);
            if (!calls) {
                write_log("WS POLL ERROR: " + calls.error() + " (trace_id=" + trace_id + ")");
            } else {
                write_log("WS POLL: " + std::to_string(calls->size()) + " calls (trigger: " +
                          escape_control_characters(trigger.event) + " trace_id=" + trace_id + ")");
                hand_on_calls(app, tracker, *calls);
            }
            continue;
        }
        SocketEvent event = co_await queue.next();

        if (event.kind == SocketEvent::Kind::Tick) {
            ticks->pending = false;
            if (ws->state() != QAbstractSocket::ConnectedState) {
                stop_ticker();
                co_return finish(std::unexpected(std::string("ws_ping_send: the connection is closed")));
            }
            ws->ping();
            continue;
        }
        if (event.kind == SocketEvent::Kind::Ended) {
            stop_ticker();
            if (event.text.empty())
                co_return finish({});
            co_return finish(std::unexpected("ws_read: " + scrub(event.text, token)));
        }
        if (event.kind != SocketEvent::Kind::Text && event.kind != SocketEvent::Kind::Binary &&
            event.kind != SocketEvent::Kind::Pong && event.kind != SocketEvent::Kind::Close)
            continue;

        note_message(app);
        if (event.kind == SocketEvent::Kind::Close) {
            write_log("WS: server close " + escape_control_characters(event.text));
            stop_ticker();
            co_return finish({});
        }
        if (event.kind != SocketEvent::Kind::Text)
            continue;

        const nlohmann::json frame = parse_outside_json(event.text);
        const StreamFrameSummary summary = summarize_frame(frame);
        write_log(frame_log_line(summary, static_cast<std::int64_t>(app.clock->unix_millis()) * 1000));
        if (summary.event == "lifecycle") {
            handle_lifecycle_frame(app, frame, tracker, token);
            continue;
        }
        if (summary.event == "connected")
            continue;
        fetch_for = summary;
    }
    stop_ticker();
    co_return finish({});
}

}  // namespace quendal
