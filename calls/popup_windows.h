#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <QCoroTask>

#include "calls/popup_label.h"
#include "core/app_handle.h"
#include "platform/shell.h"

namespace quendal {

struct AppState;

// The window of every call popup and of the standby: undecorated, always on top, never taking the
// focus, out of the taskbar, 350 x 248 logical pixels, with the popup page (whose ringtone starts
// without a gesture).
platform::WindowSpec popup_window_spec(std::string label, std::string page, platform::LogicalPosition position,
                                       bool visible);

// At most this many call popups stand on the screen at once; a further call is logged and not shown.
inline constexpr std::size_t kMaxStandingPopups = 8;

// Creates one hidden, ready popup window ("popup-pool-{n}") so that a call pops without a page load,
// and records it as the standby. Its label, or nothing when the window could not be built.
std::optional<std::string> spawn_standby_popup(AppHandle app);

// Shows the popup of one call in the next free slot: the standby, whose ready page is handed the
// call's record (or loaded with it when the page cannot take it), or a new window "popup-{id}" when
// no standby is ready. A standby serves this one call; the next is built in its place. Nothing happens when the call's
// window exists. Fails with the shell's text when a window had to be built and could not be.
std::expected<void, std::string> create_call_popup(AppHandle app, const std::string& call_data,
                                                   const std::string& call_id);

// Whether the user dismissed the call (one of the registry's dismissed calls).
bool is_call_dismissed(AppHandle app, const std::string& call_id);

// Whether the call may pop: not dismissed, not an outgoing call while those are switched off, and
// not an internal number (6 bytes or fewer) unless those are switched on.
bool should_show_call(AppHandle app, const std::string& call_id, const std::string& direction,
                      const std::string& remote_number);

// IPC "show_popup": `create_call_popup` with `callData` and `popupId`, or its error.
QCoro::Task<std::expected<void, std::string>> show_popup(AppHandle app, std::string call_data, std::string popup_id);

// IPC "hide_popup": forgets the call's popup label and closes its window if there is one; the shell's
// error when the close fails (a missing window is none).
QCoro::Task<std::expected<void, std::string>> hide_popup(AppHandle app, std::string popup_id);

}  // namespace quendal
