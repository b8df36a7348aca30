#pragma once

#include <expected>
#include <optional>
#include <string>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "platform/shell.h"

namespace quendal {

// The lookup panel's page, searching `query` as it opens when one is given.
std::string search_page(const std::string& query);

// The window specs of the two panels, which share one place on the screen.
platform::WindowSpec search_panel_spec(platform::LogicalPosition at, const std::string& query = {});
platform::WindowSpec settings_panel_spec(std::string page, platform::LogicalPosition at);

// Opens a screen: "lookup", "settings" or "health". Without a stored session it shows the sign-in
// window instead and succeeds.
QCoro::Task<std::expected<void, std::string>> show_panel(AppHandle app, std::string screen);

// Starts `show_panel` as a task and returns at once; a failure is logged.
void spawn_show_panel(AppHandle app, std::string screen);

// Opens the lookup panel searching `query` (a number), as the lookup screen of `show_panel` opens.
QCoro::Task<std::expected<void, std::string>> show_lookup_for(AppHandle app, std::string query);

// The command `open_panel`: opens the panel of a screen ("lookup", "settings", "health").
QCoro::Task<std::expected<void, std::string>> open_panel(AppHandle app, std::string screen);

// The command `open_settings_window`: opens the settings panel.
QCoro::Task<std::expected<void, std::string>> open_settings_window(AppHandle app);

// Whether a page asks for the settings screen from inside the settings window itself (the command
// `open_settings_window`, or `open_panel` with "settings"). Rebuilding the window would load that page
// again, and a page that asks on every load would rebuild it without end, so such a request only
// brings the window forward (`bring_settings_forward`).
bool settings_page_asks_for_itself(AppHandle app, const std::string& caller_label, const std::string& command,
                                   const nlohmann::json& args);
void bring_settings_forward(AppHandle app);

// The command `close_panel`: closes the settings and lookup panels.
void close_panel(AppHandle app);

// The command `settings_page_ready`: the settings portal page reports itself usable.
void settings_page_ready(AppHandle app);

// What the settings door's answer names.
struct SettingsDoorAnswer {
    bool json = false;                   // the body parsed as JSON
    bool named = false;                  // it named an https address at all
    std::optional<std::string> address;  // the portal page to show
};
// Reads the settings door's answer `body`. An address counts only when it is an https address on
// `portal_host` itself (default port, no user part): the page it names gets the portal's commands.
SettingsDoorAnswer read_settings_door_answer(const std::string& body, const std::string& portal_host);

// The window's outer position in logical pixels, or none.
std::optional<platform::LogicalPosition> window_logical_position(AppHandle app, const std::string& label);

// The data folder `data_dir` joined with "panel_position.json".
std::string panel_position_path(const std::string& data_dir);
// The saved panel place, else the default corner.
platform::LogicalPosition load_panel_position(AppHandle app);
// Writes the panel place; every error is ignored.
void save_panel_position(AppHandle app, platform::LogicalPosition position);

// Saves a panel's place whenever the user moves it. Call once per shell.
void watch_panel_moves(AppHandle app);

}  // namespace quendal
