#pragma once

#include <expected>
#include <string>

#include "core/app_handle.h"

namespace quendal {

// The command `suppress_webex_notifications`: turns the calling app's own call notifications off
// (`enable` true) or back on; answers a result text.
std::expected<std::string, std::string> suppress_webex_notifications(AppHandle app, bool enable);

}  // namespace quendal
