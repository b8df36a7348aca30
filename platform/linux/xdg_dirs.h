#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quendal::platform {

// An environment variable's value; `fallback` when it is unset or empty.
std::string env_or(const char* name, const std::string& fallback);

// The non-empty parts of `text` between `separator`s.
std::vector<std::string> split_list(const std::string& text, char separator);

// The folders holding applications' desktop files, most important first: the user's
// ($XDG_DATA_HOME, ~/.local/share when unset), then each of $XDG_DATA_DIRS.
std::vector<std::filesystem::path> application_dirs();

// The ids of the installed applications' desktop files, without ".desktop", sorted: a file's id is
// its path below an application folder with "/" turned into "-", the first folder holding an id
// standing for it.
std::vector<std::string> desktop_application_ids();

}  // namespace quendal::platform
