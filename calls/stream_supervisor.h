#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "calls/stream_error.h"
#include "calls/stream_tracker.h"
#include "core/app_handle.h"
#include "core/http_client.h"

namespace quendal {

// The tray's tooltip while a refused session waits for the user to sign in again.
inline constexpr const char* kSignedOutTooltip = "Quendal: signed out, click to log in";

// One WebSocket session as the supervisor runs it: (app, client, tracker, stream address, poll
// address, token, generation) -> success or why it ended.
using StreamSessionRunner = std::function<QCoro::Task<std::expected<void, StreamError>>(
    AppHandle, HttpClient&, StreamTracker&, std::string, std::string, std::string, std::uint64_t)>;

// Brings the sign-in window to the user. The window is the program's; the stream only asks for it.
using SignInOpener = std::function<void(AppHandle)>;

// What the supervisor reaches outside itself. The defaults are the real ones; tests replace the
// session, the restart (which ends the process) and the probe.
struct StreamSupervisorSeams {
    std::string service_base_url;  // ends in "/v1/quendal/"
    StreamSessionRunner run_session;
    std::function<void(AppHandle, const std::string& reason)> restart;
    std::function<void(AppHandle)> start_error_probe;
    SignInOpener show_sign_in;  // the signed-out state opens it once per generation
};

StreamSupervisorSeams default_stream_supervisor_seams(AppHandle app, SignInOpener show_sign_in);

// Keeps one stream generation connected for as long as it is current and a session is held. Started
// only by `start_stream`; ends by itself.
QCoro::Task<> stream_supervisor(AppHandle app, std::uint64_t generation, StreamSupervisorSeams seams);

// The service's own stream address: the base address with ws:// for http and wss:// for https,
// joined with "ws".
std::string stream_endpoint(const std::string& service_base_url);

// The wait after the `count`-th LOCKED answer in a row that asked for `asked` seconds.
std::uint64_t locked_wait_seconds(std::uint32_t count, std::uint64_t asked);

// The time in "last_auto_heal.txt": trimmed, an optional "+", plain decimal within 64 bits.
std::optional<std::uint64_t> parse_auto_heal_time(std::string_view text);

// The silent re-authentication with the vault's password: success (the new session is held, saved
// and its password stored) or the reason it could not be done.
QCoro::Task<std::expected<void, std::string>> silent_reauth(AppHandle app, std::string service_base_url);

}  // namespace quendal
