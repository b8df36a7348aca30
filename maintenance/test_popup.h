#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// The call id of the diagnostics' made-up call: its record's key in the call registry and the call record's
// "ext_tracking_id".
inline constexpr const char* kTestCallId = "test-diagnostic-popup";
inline constexpr std::chrono::seconds kTestPopupLifetime{8};
// The stream counts as live while the last message read is at most this old.
inline constexpr std::uint64_t kLiveStreamSeconds = 30;

// The made-up ringing incoming call, stamped with `outer_millis` and, for its one segment,
// `segment_millis` (both Unix milliseconds, written as UTC).
nlohmann::json test_call_record(std::uint64_t outer_millis, std::uint64_t segment_millis);

// The command `test_popup`: shows the made-up call through the popup service, whatever the settings
// and the dismissed list say, and closes it again 8 s later.
QCoro::Task<std::expected<std::string, std::string>> test_popup(AppHandle app);

// Closes the test call's window after 8 s if it is still there, and forgets its label either way.
QCoro::Task<> close_test_popup_later(AppHandle app, std::string call_id);

// The command `test_sse_event`: judges the call stream live or stalled by the age of the last message
// read on it. Sends and waits for nothing.
QCoro::Task<std::expected<std::string, std::string>> test_sse_event(AppHandle app);

}  // namespace quendal
