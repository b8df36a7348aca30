#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "platform/shell.h"

namespace quendal {

// The tray icon's id.
inline constexpr const char* kTrayId = "com.halverin.quendal.tray";
// The tray icon's tooltip while the program runs normally.
inline constexpr const char* kTrayTooltip = "Halverin Quendal";

// The tray menu for the signed-in state `logged_in`, top to bottom, each entry running
// `on_tray_menu_event` with its id. Calls missed since the menu last opened head it ("2 missed
// calls", which opens the lookup panel).
std::vector<platform::TrayMenuEntry> tray_menu_entries(AppHandle app, bool logged_in);

// The tray icon's tooltip: its name, and the calls missed since the menu last opened.
std::string tray_tooltip(AppHandle app);

// The count of missed calls changed: the tooltip says it, and the menu too when calls were missed.
void show_missed_calls(AppHandle app, std::size_t count);

// The user opens the tray menu (or its window): it shows the calls missed until now, which from then
// on count as seen.
void on_tray_menu_opened(AppHandle app);

// Builds the tray icon and its menu; the first entry reads "Login" or "Logout" by the held session
// (after the missed calls' entry, while there are missed calls).
// An error (no default window icon, a shell that cannot build the icon) fails the set-up step.
std::expected<void, std::string> build_tray(AppHandle app);

// Puts a menu built for the current signed-in state on the tray icon. Reports no error; without an
// icon it does nothing.
void rebuild_tray_menu(AppHandle app);

// On a desktop without a tray host, shows the tray menu's entries in a window of their own and
// answers true; where a tray host shows the icon, does nothing and answers false.
bool show_tray_menu_without_tray(AppHandle app);

// A menu entry was chosen; unknown ids do nothing.
void on_tray_menu_event(AppHandle app, const std::string& id);

// A left click on the icon (the shell passes on no other mouse event): the lookup panel, or the
// sign-in window when no session is stored.
void on_tray_icon_event(AppHandle app);

}  // namespace quendal
