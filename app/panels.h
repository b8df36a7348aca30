#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "app/app_handle.h"

namespace quendal {

// The command `open_panel`: opens the panel of a screen ("lookup", "settings", "health").
QCoro::Task<std::expected<void, std::string>> open_panel(AppHandle app, std::string screen);

// The command `open_settings_window`: opens the settings panel.
QCoro::Task<std::expected<void, std::string>> open_settings_window(AppHandle app);

// The command `close_panel`: closes the settings and lookup panels.
void close_panel(AppHandle app);

// The command `settings_page_ready`: the settings portal page reports itself usable.
void settings_page_ready(AppHandle app);

}  // namespace quendal
