#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/app_handle.h"

namespace quendal {

namespace platform {
class System;
}

// Whether a notification entry's name is the calling app's: it holds "cisco", "webex" or "spark" in
// any case. The diagnostics listing leaves out `with_spark` names found only by the last.
bool is_calling_app_entry(std::string_view name, bool with_spark = true);

// Turns the calling app's notification banners off with their sound kept (`enable` true), or the
// banners back on, in the desktop's per-application notification settings, for every installed
// application whose id names the calling app; answers what it changed: "Suppressed: {entry}" joined
// by "; ", "No Webex installation found", or "Restored {n} entries". A desktop without such settings,
// settings that cannot be read, or no entry that could be written, are the error.
std::expected<std::string, std::string> change_calling_app_notifications(platform::System& system, bool enable);

// The calling app's banner settings for support: one line "{entry}: ShowBanner={value}" per entry
// (the value empty when unset), "No notification settings" when none exist, "Error: {text}" when
// they cannot be read.
std::string calling_app_notification_listing(const platform::System& system);

// The command `suppress_webex_notifications`: the change above, logged.
std::expected<std::string, std::string> suppress_webex_notifications(AppHandle app, bool enable);

}  // namespace quendal
