#pragma once

#include <string>

namespace quendal::platform {

// The desktop's start-at-sign-in entry for this program: $XDG_CONFIG_HOME/autostart/quendal.desktop
// (~/.config when the variable is unset or not absolute).
std::string autostart_entry_path();

// The entry's text: it starts `executable` with no argument.
std::string autostart_entry_text(const std::string& executable);

// `text` as one argument of a desktop entry's Exec key (quoted and escaped when it must be).
std::string desktop_exec_argument(const std::string& text);

}  // namespace quendal::platform
