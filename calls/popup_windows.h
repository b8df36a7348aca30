#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "app/app_handle.h"

namespace quendal {

// Creates one hidden, ready popup window ("popup-pool-{n}") so that a call pops without a page load.
std::expected<void, std::string> spawn_standby_popup(AppHandle app);

// The command `show_popup`: shows a popup for the call record given as JSON text.
QCoro::Task<std::expected<void, std::string>> show_popup(AppHandle app, std::string call_data, std::string popup_id);

// The command `hide_popup`: hides one popup window.
QCoro::Task<std::expected<void, std::string>> hide_popup(AppHandle app, std::string popup_id);

}  // namespace quendal

namespace quendal {
struct AppState;

// The label of the call's popup window: the one `popup_labels` holds, else "popup-{call id}".
std::string popup_label_for(const AppState& state, const std::string& call_id);

}  // namespace quendal
