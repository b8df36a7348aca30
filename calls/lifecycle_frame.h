#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "calls/call_record.h"

namespace quendal {

// One "lifecycle" frame, read once where it arrives; its handling acts on this record only. A key whose
// value has another type counts as missing, and a missing or non-object payload gives every payload
// member its default.
struct LifecycleFrame {
    std::string action;  // "open", "update" or "close"; others are named in the log and ignored
    std::string conversation_id;
    std::int64_t seq = 0;      // only logged
    std::int64_t call_id = 0;  // "popup_id", else the CRC-32 of the conversation id

    // From the payload.
    std::string state = "ringing";  // "answered" and "held" have a meaning
    bool answered = false;
    std::optional<std::int64_t> started_at_ms;
    std::string primary_call_id;
    std::string direction = "incoming";
    std::string remote_name;
    std::string remote_number;
    std::string redirect_from_name;
    std::string redirect_from_number;
};

// The frame, or why it is dropped: "dropped frame missing action/conversation_id (action={}, conv={})",
// the texts kept on one line.
std::expected<LifecycleFrame, std::string> read_lifecycle_frame(const nlohmann::json& frame);

// The record a popup opens with for the frame's call; without a usable start in the frame the call
// starts at `now_unix_seconds`.
CallData lifecycle_call_data(const LifecycleFrame& frame, std::uint64_t now_unix_seconds);

}  // namespace quendal
