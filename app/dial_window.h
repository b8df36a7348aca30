#pragma once

#include <string>

#include "calldata/dial_target.h"
#include "core/app_handle.h"
#include "platform/shell.h"

namespace quendal {

// The page of the confirm window that asks "Call {shown}?" before `target` is dialled.
std::string dial_confirm_page(const DialTarget& target);

// The same window telling why a link was not dialled.
std::string dial_refusal_page(const std::string& reason);

// The small confirm window: undecorated like the lookup panel, above other windows and focused, since
// the user has just clicked a link and expects to answer it at once.
platform::WindowSpec dial_window_spec(std::string page, platform::LogicalPosition at);

// Shows `page` in the confirm window, replacing what an earlier link left there. A failure is logged.
void open_dial_window(AppHandle app, std::string page);

}  // namespace quendal
