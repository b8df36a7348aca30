#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "calldata/lookup_buffers.h"
#include "core/app_handle.h"

namespace quendal {

// Told of the contacts the CRM lookup found for a call, once they went to its popup.
using ContactsFound = std::function<void(AppHandle app, const std::string& call_id, const nlohmann::json& contacts)>;

// Starts the CRM lookup of a new call's number; a non-empty answer is buffered for the call, sent to
// its popup as "integration-update" and handed to `found`. At most one per call while one runs or an
// answer is held.
void spawn_integration_lookup(AppHandle app, const std::string& call_id, const std::string& number,
                              const std::string& token, LookupTarget target, ContactsFound found = {});

// Starts the AI hand-off lookup of a call; a note that came through the agent is buffered and sent
// to its popup as "handoff-update". Asks again while the agent is still writing the note.
void spawn_handoff_lookup(AppHandle app, const std::string& call_id, const std::string& ext_tracking_id,
                          const std::string& number, const std::string& token, LookupTarget target);

// The number text a lookup sends: leading "tel://", then "tel:" removed (case-sensitive); nothing
// when it holds fewer than 7 digits.
std::optional<std::string> lookup_number(const std::string& number);

// The buffered update of a call as compact JSON, or "" when none is held. The entry stays.
std::string get_pending_integration(const LookupBuffers& buffers, const std::string& call_id);
std::string get_pending_handoff(const LookupBuffers& buffers, const std::string& call_id);

// Drops what is held for the call and looks the number up again.
void refresh_integration(AppHandle app, const std::string& call_id, const std::string& phone_number,
                         LookupTarget target);

// Drops every buffered lookup answer and in-flight mark of a call whose popup is gone, so the buffers
// do not grow for the life of the process.
void forget_call_lookups(LookupBuffers& buffers, const std::string& call_id);

}  // namespace quendal
