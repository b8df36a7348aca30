#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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
// lock over the whole record. Only the popup clean-up holds two at once: `absent_since`, then
// `popup_created_at`.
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

    // The calls: written by the lifecycle and calls-list handling, the close rules and the call
    // commands.
    Locked<std::set<std::string>> lifecycle_open;
    Locked<std::set<std::string>> poll_seen_calls;
    Locked<std::map<std::string, std::string>> call_states;
    Locked<std::vector<std::string>> dismissed_calls;  // oldest first

    // The popup windows: written by the popup windows, their placement and their close rules.
    Locked<std::map<std::string, std::string>> popup_labels;
    Locked<std::optional<std::string>> standby_popup;
    std::atomic<std::uint64_t> pool_counter{0};
    Locked<std::optional<PopupPlacement>> last_popup_position;
    Locked<std::map<std::string, std::uint64_t>> absent_since;
    Locked<std::map<std::string, std::uint64_t>> popup_created_at;

    // The CRM and hand-off lookups: written by the lookups; dropped with the call's popup.
    Locked<std::map<std::string, nlohmann::json>> pending_integration;  // IntegrationUpdate by call id
    Locked<std::set<std::string>> integration_inflight;
    Locked<std::map<std::string, nlohmann::json>> pending_handoff;  // HandoffUpdate by call id
    Locked<std::set<std::string>> handoff_inflight;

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
