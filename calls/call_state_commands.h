#pragma once

#include <optional>
#include <string>

#include "app/app_handle.h"

namespace quendal {

// The command `dismiss_call`: the call does not pop again.
void dismiss_call(AppHandle app, const std::string& call_id);

// The command `get_call_state`: the call's last known state, or none for a call never seen.
std::optional<std::string> get_call_state(AppHandle app, const std::string& call_id);

}  // namespace quendal
