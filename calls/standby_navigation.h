#pragma once

#include <optional>
#include <string>

#include "core/app_handle.h"

namespace quendal {

// The standby's address with the page and query replaced by the call's: scheme, host and port stay.
std::optional<std::string> call_page_address(const std::string& current, const std::string& encoded_data);

// Loads the call's page, with its percent-encoded record, into the standby window `label`: a
// navigation to the page's own address, or, when that cannot be made, the page told by script to go
// there. `logged_id` is the call id as its log lines show it.
void navigate_standby(AppHandle app, const std::string& label, const std::string& logged_id,
                      const std::string& encoded_data);

}  // namespace quendal
