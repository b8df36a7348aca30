#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/locked.h"
#include "core/session.h"
#include "core/session_load.h"

namespace quendal {

// Place and size of the last popup shown.
struct PopupPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The one shared state of the host process. Every member is its own mutex or atomic; there is no
// lock over the whole record and no two are held at once.
struct AppState {
    // Start-up. The data folder of the state files, worked out once: it never changes, so it needs no
    // lock.
    const std::string data_dir;
    Locked<std::uint64_t> started_at;

    // The session: written by the sign-in, the sign-out and the stream's silent re-authentication;
    // the load gate by whoever loads the stored session.
    Locked<std::optional<Session>> session;
    SessionLoadGate session_load;  // main thread only

    // The call stream: written by the stream control, its supervisor and the WebSocket session.
    Locked<bool> polling_enabled{false};
    std::atomic<std::uint64_t> stream_generation{0};
    std::atomic<std::uint64_t> active_stream_tasks{0};
    Locked<std::uint64_t> last_stream_bytes_at;
    Locked<std::uint64_t> stream_connected_at;
    std::atomic<std::uint64_t> frames_since_connect{0};
    Locked<std::optional<std::uint64_t>> last_frame_at;
    std::atomic<bool> login_window_shown{false};  // the signed-out state opened it this generation

    // The popup windows' counter and the last popup's place; each call's own record is the calls
    // layer's (`CallRegistry`).
    std::atomic<std::uint64_t> pool_counter{0};
    Locked<std::optional<PopupPlacement>> last_popup_position;

    // Log shipping: written by the log shipper and the sign-in.
    Locked<std::uint64_t> log_upload_offset;
    std::atomic<bool> log_ship_refused{false};

    // The panels.
    std::atomic<bool> settings_page_reported{false};

    // The update: one check or install at a time, whoever asked for it.
    std::atomic<bool> update_running{false};

    // The call actions' global shortcuts, once the desktop's portal took them: the keys bound to each
    // action as the desktop describes them ("" while none are). Nothing while the portal holds none.
    Locked<std::optional<std::map<std::string, std::string>>> portal_shortcuts;

    AppState(std::string data_folder, std::optional<Session> loaded_session, std::uint64_t now,
             std::uint64_t shipped_lines);
};

// The shipped-line count of "log_upload_offset.txt": trimmed, decimal, an optional leading "+";
// anything else (a sign alone, "-", other characters, beyond 64 bits) is 0.
std::uint64_t parse_upload_offset(std::string_view text);

}  // namespace quendal
