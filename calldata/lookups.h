#pragma once

#include <string>

#include "app/app_handle.h"

namespace quendal {

// Starts the CRM lookup of a new call's number; the answer reaches its popup as "integration-update".
void spawn_integration_lookup(AppHandle app, const std::string& call_id, const std::string& number,
                              const std::string& token);

// Starts the AI hand-off lookup of a call; the note reaches its popup as "handoff-update".
void spawn_handoff_lookup(AppHandle app, const std::string& call_id, const std::string& ext_tracking_id,
                          const std::string& number, const std::string& token);

}  // namespace quendal
