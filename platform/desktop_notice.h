#pragma once

#include <string>

namespace quendal::platform {

// Shows a notice on the desktop through its notification service, for what the user must hear of
// when the program was not started from a terminal. Returns whether a service took it; a desktop
// without one (or without a session bus) shows nothing. Needs the application object.
bool show_desktop_notice(const std::string& summary, const std::string& body);

}  // namespace quendal::platform
