#pragma once

#include <string>

#include "core/app_handle.h"
#include "platform/shell.h"

namespace quendal {

inline constexpr const char* kNotificationLabel = "notification";

// The notification page as a data address: the message escaped ("&", "<", "'" as entities), then
// "%" and "#" percent-encoded so that the address carries the message whole, between the page's two
// fixed halves.
std::string notification_page_address(const std::string& message);

// The notification window's description for a page address.
platform::WindowSpec notification_window_spec(const std::string& page_address);

// Shows a small window with the message, replacing any notification still open. Reports nothing.
void show_notification_window(AppHandle app, const std::string& message);

}  // namespace quendal
