#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>

#include "core/app_handle.h"
#include "core/local_log.h"
#include "core/text.h"

namespace quendal {

// At most this many of the newest lines go in one shipment.
inline constexpr std::uint64_t kShipWindowLines = 2000;

// The first line to ship: the offset when it lies inside the window of the last 2000 lines, else the
// window's start (an offset beyond the lines means the log was rotated).
std::uint64_t ship_start(std::uint64_t total, std::uint64_t offset);

// Ships the lines written since the last successful shipment. Nothing to ship is a success; a
// shipment the service did not take is an error with the text a page shows.
QCoro::Task<std::expected<void, std::string>> ship_logs(AppHandle app, std::string token);

void save_log_upload_offset(const std::string& data_dir, std::uint64_t count);
std::string log_upload_offset_path(const std::string& data_dir);

// Ships the log 30 s after set-up and then every 300 s while signed in, unless the user switched
// remote logs off or the service refused the token.
QCoro::Task<> log_ship_loop(AppHandle app);

// The settings page's "Send logs now".
QCoro::Task<std::expected<void, std::string>> send_logs_now(AppHandle app);

}  // namespace quendal
