#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/settings_file.h"
#include "platform/shell.h"

namespace quendal {

inline constexpr double kPopupWidth = 350;
inline constexpr double kPopupHeight = 248;
inline constexpr double kPopupGap = 4;

// A window's remembered top-left corner ("popup_position.json", "panel_position.json").
struct SavedPosition {
    double x = 0;
    double y = 0;
};

// The file's content: an object whose "x" and "y" are both numbers; anything else is no position.
std::optional<SavedPosition> parse_saved_position(std::string_view text);
// {"x":812.0,"y":40.5}: compact, x first, every number with a fraction part, a value that is not
// finite as null.
std::string saved_position_text(SavedPosition position);

// The top-left corner, in logical pixels, of a popup-wide window of `height` in `corner` of the
// monitor. A monitor's origin is the same point in logical and physical pixels (only its extent is
// divided by its scale factor), so the origin is added as the shell reports it.
platform::LogicalPosition monitor_corner(const platform::Monitor& monitor, PopupCorner corner, double height);

// The monitor popups go to: the `index`-th of the shell's list when there is one, else the primary
// monitor, else none.
std::optional<platform::Monitor> placement_monitor(const platform::Shell& shell, std::size_t index);

// A position the shell reported in physical pixels, as a logical position: relative to the origin of
// the monitor that holds it (the primary one when none does), divided by that monitor's scale factor.
// Exactly the inverse of how a logical position lands on a monitor, so a remembered position comes
// back to where it was saved.
platform::LogicalPosition logical_from_physical(SavedPosition physical, const std::vector<platform::Monitor>& monitors,
                                                const std::optional<platform::Monitor>& primary);

// The place of the `index`-th stacked window of `height` (248 for a popup, 440 for a panel), as the
// settings say: a corner of the chosen monitor, or the remembered position.
platform::LogicalPosition popup_slot_position(AppHandle app, double height, std::size_t index);

// Moves the open call popups back into consecutive slots after one closed (not in "remember" mode).
void restack_popups(AppHandle app);

// IPC "get_popup_position": the default corner of the primary monitor with a margin of 12, answered
// as [x, y]. Never fails.
std::expected<platform::LogicalPosition, std::string> get_popup_position(AppHandle app);

// IPC "save_popup_position": remembers where the user moved a popup (physical pixels, as the page
// reads them). A file that cannot be written is ignored.
void save_popup_position(AppHandle app, double x, double y);

}  // namespace quendal
