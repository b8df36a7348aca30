/*
 * Reads a raw lifecycle JSON frame into a typed record, then turns that record into the call data
 * a popup opens with. All JSON access and defaulting happens in the first step, so the second
 * works from the record alone and takes the current time as a parameter. A frame is rejected only
 * for a missing action or conversation id; other gaps are filled or left empty.
 */
#include "calls/lifecycle_frame.h"

#include "core/json_fields.h"
#include "core/local_log.h"

namespace quendal {

namespace {

// Lives as long as the program, so the payload pointer can be aimed at it and the lookups run
// unchanged, each giving its default.
const nlohmann::json kNoPayload = nlohmann::json::object();

}  // namespace

std::expected<LifecycleFrame, std::string> read_lifecycle_frame(const nlohmann::json& frame)
{
    LifecycleFrame read;
    read.action = string_field(frame, "action").value_or("");
    read.conversation_id = string_field(frame, "conversation_id").value_or("");
    // An absent key, a value of another type and an empty string all end here, because
    // value_or("") folds them together.
    if (read.action.empty() || read.conversation_id.empty())
        return std::unexpected(
            "dropped frame missing action/conversation_id (action=" + escape_control_characters(read.action) +
            ", conv=" + escape_control_characters(read.conversation_id) + ")");
    read.seq = int64_field(frame, "seq").value_or(0);
    // Frames without a usable popup id still name their call the same way every time.
    read.call_id = int64_field(frame, "popup_id").value_or(crc32(read.conversation_id));

    const nlohmann::json* payload = json_field(frame, "payload");
    if (!payload || !payload->is_object())
        payload = &kNoPayload;
    read.state = string_field(*payload, "state").value_or("ringing");
    read.answered = bool_field(*payload, "answered").value_or(false);
    // Kept optional instead of defaulting to 0, so that lifecycle_call_data can tell a missing
    // start from a real one.
    read.started_at_ms = int64_field(*payload, "started_at_ms");
    read.primary_call_id = string_field(*payload, "primary_call_id").value_or("");
    read.direction = string_field(*payload, "direction").value_or("incoming");
    read.remote_name = string_field(*payload, "remote_party_name").value_or("");
    read.remote_number = string_field(*payload, "remote_party_address").value_or("");
    read.redirect_from_name = string_field(*payload, "redirect_from_name").value_or("");
    read.redirect_from_number = string_field(*payload, "redirect_from_address").value_or("");
    return read;
}

CallData lifecycle_call_data(const LifecycleFrame& frame, std::uint64_t now_unix_seconds)
{
    CallData call;
    call.id = frame.call_id;
    call.ext_tracking_id = frame.conversation_id;
    call.xsi_call_id = frame.primary_call_id;
    call.direction = frame.direction;
    call.remote_name = frame.remote_name;
    call.remote_number = frame.remote_number;
    // The conversion can itself give nothing, so a missing start and one that cannot be converted
    // both fall back to the current time.
    const auto started = frame.started_at_ms ? utc_millis_text(*frame.started_at_ms) : std::nullopt;
    call.start_time = started ? *started : utc_seconds_text(now_unix_seconds);
    // Status follows the answered flag and sub-status follows the state text, independently:
    // answered with state "held" gives "in_progress" and "held", while "ringing" or an unknown
    // state leaves the sub-status empty.
    call.segments = {CallSegment{.status = frame.answered ? "in_progress" : "ringing",
                                 .sub_status = frame.state == "held"       ? "held"
                                               : frame.state == "answered" ? "answered"
                                                                           : ""}};
    call.redirect_from_name = frame.redirect_from_name;
    call.redirect_from_number = frame.redirect_from_number;
    return call;
}

}  // namespace quendal
