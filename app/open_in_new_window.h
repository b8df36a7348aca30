#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/app_handle.h"

namespace quendal {

// The program of a browser's command template: when the template begins with a double quote, the
// text after it up to the next quote (or the end); otherwise its first word. "Empty command template"
// when there is no word.
std::expected<std::string, std::string> browser_program_from_template(std::string_view command);

// The browser's switch for a new window: "-new-window" for the Firefox family (firefox, librewolf,
// waterfox, in any letter case), "--new-window" for every other browser.
std::string new_window_switch(std::string_view program);

// The command `open_in_new_window`: opens an http or https address in a new window of the default
// browser; falls back to the desktop's handler when the browser cannot be found or started.
std::expected<void, std::string> open_in_new_window(AppHandle app, const std::string& url);

}  // namespace quendal
