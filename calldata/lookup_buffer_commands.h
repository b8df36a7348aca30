#pragma once

#include <string>

#include "app/app_handle.h"

namespace quendal {

// The command `refresh_integration`: drops the call's buffered contacts and looks the number up again.
void refresh_integration(AppHandle app, const std::string& call_id, const std::string& phone_number);

// The command `get_pending_integration`: the call's buffered IntegrationUpdate as JSON text, "" when none.
std::string get_pending_integration(AppHandle app, const std::string& call_id);

// The command `get_pending_handoff`: the call's buffered HandoffUpdate as JSON text, "" when none.
std::string get_pending_handoff(AppHandle app, const std::string& call_id);

}  // namespace quendal
