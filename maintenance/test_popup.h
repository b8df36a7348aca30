#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// The command `test_popup`: shows a synthetic test call.
QCoro::Task<std::expected<std::string, std::string>> test_popup(AppHandle app);

// The command `test_sse_event`: a test of the call stream.
QCoro::Task<std::expected<std::string, std::string>> test_sse_event(AppHandle app);

}  // namespace quendal
