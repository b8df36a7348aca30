#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"

namespace quendal {

// The browser's switch for a new window: "-new-window" for the Firefox family (firefox, librewolf,
// waterfox, in any letter case), "--new-window" for every other browser.
std::string new_window_switch(std::string_view program);

// How the default browser is started for one address in a new window.
struct BrowserLaunch {
    std::string program;
    std::vector<std::string> args;
};

// The browser's whole command template (a desktop Exec line) with the new-window switch and the
// address where its %u/%U (or %f/%F) stands; inside flatpak's "@@u %u @@" the address takes the
// field's place and the switch goes before "@@u". Without such a field both are appended. Other
// field codes are dropped and "%%" is "%". Words are split at blanks; double quotes group a word,
// inside them a backslash escapes the next character. The switch is chosen from the whole line, so
// a wrapper ("env …", "flatpak run …", snap's launcher) still gets the browser's own switch.
// "Empty command template" when there is no word.
std::expected<BrowserLaunch, std::string> browser_launch(std::string_view command, const std::string& url);

// The command `open_in_new_window`: opens an http or https address in a new window of the default
// browser; falls back to the desktop's handler when the browser cannot be found or started.
std::expected<void, std::string> open_in_new_window(AppHandle app, const std::string& url);

}  // namespace quendal
