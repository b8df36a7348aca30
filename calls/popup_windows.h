#pragma once

#include <expected>
#include <string>

#include "app/app_handle.h"

namespace quendal {

// Creates one hidden, ready popup window ("popup-pool-{n}") so that a call pops without a page load.
std::expected<void, std::string> spawn_standby_popup(AppHandle app);

}  // namespace quendal

namespace quendal {
struct AppState;

// The label of the call's popup window: the one `popup_labels` holds, else "popup-{call id}".
std::string popup_label_for(const AppState& state, const std::string& call_id);

}  // namespace quendal
