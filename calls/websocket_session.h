#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "calls/stream_socket.h"
#include "calls/stream_tracker.h"
#include "core/app_handle.h"
#include "core/http_client.h"

namespace quendal {

namespace platform {
class Clock;
}

// A Ping goes out every 30 s so that a quiet but healthy stream still moves bytes (the service's
// Pongs keep the watchdog's bookkeeping fresh).
inline constexpr std::chrono::seconds kPingPeriod{30};

// The ticker's one-place mailbox to the session: a tick waits there until the session takes it, and
// a closed channel ends the ticker at its next tick.
struct TickChannel {
    bool closed = false;
    bool pending = false;
    std::function<void()> wake;  // tells the session that a tick waits
};

// One connection to the service's event stream, from the opening handshake to its end. Success when
// the connection ended (server close) or the generation is no longer current; otherwise why it
// ended, for the supervisor to act on (texts "401 Unauthorized", "403: ...", "LOCKED:60",
// "ws_connect: ...", "ws_read: ...", ...). Error texts never carry the token.
QCoro::Task<std::expected<void, StreamError>> ws_session(AppHandle app, HttpClient& client, StreamTracker& tracker,
                                                         std::string ws_address, std::string poll_address,
                                                         std::string token, std::uint64_t generation);

// What a connected session reads with: the stream generation it belongs to and what a calls-list
// fetch needs.
struct StreamReading {
    AppHandle app;
    HttpClient& client;
    StreamTracker& tracker;
    std::string poll_address;
    std::string token;
    std::uint64_t generation = 0;
};

// Reads a connected socket's events until the connection ends (success after a Close, the read error
// after a cut), the generation is no longer current (success) or a ping cannot be sent. Every frame is
// counted and logged; lifecycle frames are handled at once and other frames (but "connected") ask for
// the calls list, fetched once the inbox is empty. A Ping goes out every kPingPeriod.
QCoro::Task<std::expected<void, StreamError>> read_stream_frames(StreamReading reading, StreamSocket& socket);

// Ticks every 30 s (the first 30 s after it starts) until the channel is closed.
QCoro::Task<> ws_ping_ticker(std::shared_ptr<TickChannel> sender, platform::Clock& clock);

// What the log and the routing read of a stream frame.
struct StreamFrameSummary {
    std::string event;
    std::string trace_id;
    std::optional<std::int64_t> stamp_us;
};
StreamFrameSummary summarize_frame(const nlohmann::json& frame);

// "WS FRAME: event={} trace_id={} lag_ms={}" with a stamp, "WS FRAME: event={} (no trace)" without.
std::string frame_log_line(const StreamFrameSummary& frame, std::int64_t now_us);

}  // namespace quendal
