#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quendal::platform {

// An environment variable's value; `fallback` when it is unset or empty.
std::string env_or(const char* name, const std::string& fallback);

// The user's data home: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (the home
// from $HOME, or from the password database when unset); "." when no home is known.
std::string user_data_home();

// The program's data folder in the user's data home, named by the application identifier.
std::string app_data_folder();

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
