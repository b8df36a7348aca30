/*
 * Runs one WebSocket connection from the handshake to its end and turns what arrives into call
 * popups. ws_session opens the socket, fetches the calls list once and then hands over to
 * read_stream_frames, which takes events from the socket's inbox one at a time. A lifecycle frame
 * is handled directly, while other frames, except "connected", only trigger a fresh fetch of the
 * list over HTTP. Success means the connection closed normally or the generation is no longer
 * current; an error tells the caller why the stream broke.
 */
#include "calls/websocket_session.h"

#include <utility>

#include "calls/calls_list.h"
#include "calls/calls_poll.h"
#include "calls/lifecycle.h"
#include "calls/popup_close_rules.h"
#include "calls/stream_control.h"
#include "core/app_state.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/tasks.h"
#include "platform/clock.h"
#include "platform/outside_json.h"

namespace quendal {

namespace {

using Result = std::expected<void, StreamError>;

std::uint64_t now_seconds(AppHandle app)
{
    return app.clock->unix_seconds();
}

// Called for text, binary, pong and close events but not for ticks, so the times show that the
// peer sent something and not merely that the timer ran.
void note_message(AppHandle app)
{
    const std::uint64_t now = now_seconds(app);
    app.state->last_stream_bytes_at.set(now);
    app.state->last_frame_at.set(now);
    app.state->frames_since_connect.fetch_add(1);
}

void hand_on_calls(AppHandle app, StreamTracker& tracker, const CallsList& calls)
{
    popups_from_calls(app, calls, tracker);
    close_sweep(app, tracker, calls);
}

}  // namespace

// A frame that is not a JSON object gives an empty summary, not an error.
StreamFrameSummary summarize_frame(const nlohmann::json& frame)
{
    StreamFrameSummary summary;
    if (!frame.is_object())
        return summary;
    summary.event = string_field(frame, "event").value_or("");
    summary.trace_id = string_field(frame, "trace_id").value_or("");
    // The second field is consulted only when the first is not found. A stamp that is not a
    // positive integer is dropped, and the frame is then logged as having no trace.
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
    // Microseconds to milliseconds: now 5,000,000 and stamp 4,750,000 give 250 ms. The lag is
    // negative when the publisher's clock runs ahead of this one.
    const std::int64_t lag_ms = (now_us - *frame.stamp_us) / 1000;
    return "WS FRAME: event=" + event + " trace_id=" + escape_control_characters(frame.trace_id) +
           " lag_ms=" + std::to_string(lag_ms);
}

// Shares ownership of the channel, since it may still be asleep when the session ends. It looks at
// `closed` after each sleep and before touching `wake`, so it stops at most one period after the
// closing.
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

namespace {

// The ping ticker's channel, closed when the reading ends however it ends.
class PingTicks {
public:
    PingTicks(EventQueue& inbox, platform::Clock& clock)
    {
        // The inbox is captured by reference and belongs to the socket, so this object has to go
        // before the socket does.
        channel_->wake = [&inbox] { inbox.push({SocketEvent::Kind::Tick, {}}); };
        spawn_task("ws_ping_ticker", ws_ping_ticker(channel_, clock));
    }
    ~PingTicks()
    {
        channel_->closed = true;
        // The ticker can outlive the inbox, so the callback that refers to it is dropped here.
        channel_->wake = nullptr;
    }
    PingTicks(const PingTicks&) = delete;
    PingTicks& operator=(const PingTicks&) = delete;

    // Until this is called the ticker queues no further tick, so ticks cannot pile up behind a
    // slow fetch.
    void taken() { channel_->pending = false; }

private:
    std::shared_ptr<TickChannel> channel_ = std::make_shared<TickChannel>();
};

// Right after the handshake: one connect time, a fresh frame count.
void note_connected(AppHandle app)
{
    write_log("WS: connected");
    const std::uint64_t connected_at = now_seconds(app);
    app.state->last_stream_bytes_at.set(connected_at);
    app.state->stream_connected_at.set(connected_at);
    app.state->frames_since_connect.store(0);
}

// Picks up calls that were already there before the connection. A failure is only logged, and
// reading goes on; frames that arrive meanwhile wait in the inbox.
QCoro::Task<> fetch_initial_calls(StreamReading reading)
{
    auto initial = co_await poll_calls(reading.client, reading.poll_address, reading.token);
    if (!initial) {
        write_log("WS: initial poll error: " + initial.error());
    } else {
        write_log("WS: initial poll " + std::to_string(initial->listed) + " calls");
        hand_on_calls(reading.app, reading.tracker, *initial);
    }
}

QCoro::Task<> fetch_calls_for(StreamReading reading, StreamFrameSummary trigger)
{
    auto calls = co_await poll_calls(reading.client, reading.poll_address, reading.token);
    const std::string trace_id = escape_control_characters(trigger.trace_id);
    if (!calls) {
        write_log("WS POLL ERROR: " + calls.error() + " (trace_id=" + trace_id + ")");
    } else {
        write_log("WS POLL: " + std::to_string(calls->listed) +
                  " calls (trigger: " + escape_control_characters(trigger.event) + " trace_id=" + trace_id + ")");
        hand_on_calls(reading.app, reading.tracker, *calls);
    }
}

// Logs a text frame and handles a lifecycle frame at once; the frame to fetch the calls list for,
// if it asks for one.
std::optional<StreamFrameSummary> route_text_frame(const StreamReading& reading, const std::string& text)
{
    const nlohmann::json frame = parse_outside_json(text);
    const StreamFrameSummary summary = summarize_frame(frame);
    // The clock's milliseconds are scaled to microseconds to match the frame's stamp.
    write_log(frame_log_line(summary, static_cast<std::int64_t>(reading.app.clock->unix_millis()) * 1000));
    if (summary.event == "lifecycle") {
        handle_lifecycle_frame(reading.app, frame, reading.tracker, reading.token);
        return std::nullopt;
    }
    // The greeting needs no fetch, because ws_session has already asked for the list after the
    // handshake.
    if (summary.event == "connected")
        return std::nullopt;
    // Any other event asks for the list, including an unknown one or a text that is not JSON,
    // whose event name is empty.
    return summary;
}

}  // namespace

QCoro::Task<Result> read_stream_frames(StreamReading reading, StreamSocket& socket)
{
    const AppHandle app = reading.app;
    PingTicks ticks(socket.inbox(), *app.clock);
    // Frames that ask for the calls list while earlier messages are still waiting are merged: the
    // list is fetched once the inbox is empty, for the last of them.
    std::optional<StreamFrameSummary> fetch_for;
    for (;;) {
        // Checked once per event or fetch. On a quiet stream the ping ticks wake the loop, so a
        // superseded generation is noticed even when no frames come.
        if (!stream_is_current(app, reading.generation))
            co_return Result{};
        // Three such frames waiting together cause one fetch, logged with the third one's trace
        // id. The request is cleared before the await, and a frame that arrives during the fetch
        // is read afterwards and causes a new one.
        if (fetch_for && socket.inbox().empty()) {
            co_await fetch_calls_for(reading, *std::exchange(fetch_for, std::nullopt));
            continue;
        }
        SocketEvent event = co_await socket.inbox().next();
        switch (event.kind) {
            case SocketEvent::Kind::Tick:
                // Releases the ticker before the ping, so that the next period can queue a tick
                // again.
                ticks.taken();
                if (!socket.is_open())
                    co_return std::unexpected(StreamError::other("ws_ping_send: the connection is closed"));
                socket.ping();
                continue;
            case SocketEvent::Kind::Ended:
                if (event.text.empty())
                    co_return Result{};
                // The socket's own text is all there is of a cut; one that names a refused token is one.
                co_return std::unexpected(stream_error_of_text("ws_read: " + scrub_token(event.text, reading.token)));
            // Reported as success, so the supervisor reconnects with fresh counts. A fetch still
            // due is dropped here; the next session starts with one of its own.
            case SocketEvent::Kind::Close:
                note_message(app);
                write_log("WS: server close " + escape_control_characters(event.text));
                co_return Result{};
            case SocketEvent::Kind::Binary:
            case SocketEvent::Kind::Pong:
                note_message(app);
                continue;
            case SocketEvent::Kind::Text:
                note_message(app);
                if (auto wanted = route_text_frame(reading, event.text))
                    fetch_for = std::move(wanted);
                continue;
            // These belong to the opening handshake and carry nothing for the reading loop.
            case SocketEvent::Kind::Connected:
            case SocketEvent::Kind::Failed:
                continue;
        }
    }
}

QCoro::Task<Result> ws_session(AppHandle app, HttpClient& client, StreamTracker& tracker, std::string ws_address,
                               std::string poll_address, std::string token, std::uint64_t generation)
{
    // Opening: nothing is logged and no bookkeeping changes until the handshake is done.
    auto request = stream_open_request(ws_address, token, build_settings_of(app).client_key);
    if (!request)
        co_return std::unexpected(request.error());
    // Lives in this coroutine's frame, so it outlasts the reading loop and its ticks, and each
    // return below lets it go.
    StreamSocket socket;
    if (auto handshake = co_await await_handshake(socket, std::move(*request), *app.clock, token); !handshake)
        co_return handshake;

    note_connected(app);
    // The token and poll address are moved in here, so neither parameter may be used after this
    // line; the handshake was given its own copy of the token.
    const StreamReading reading{app, client, tracker, std::move(poll_address), std::move(token), generation};
    co_await fetch_initial_calls(reading);
    co_return co_await read_stream_frames(reading, socket);
}

}  // namespace quendal
