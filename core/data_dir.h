#pragma once

#include <expected>
#include <optional>
#include <string>

namespace quendal {

// The folder that holds every state file and the local log: the user's local application-data
// folder ($XDG_DATA_HOME, by default ~/.local/share) joined with the application identifier. Worked
// out once at start-up and carried from there (`AppState::data_dir`); created (mode 0700) when
// missing. Never fails: with no usable base the folder lies under the current directory.
std::string app_data_dir();

// Creates the folder `dir` (mode 0700, its parents as needed) when it is missing: it holds the
// session token, so only its owner may enter it.
void create_data_dir(const std::string& dir);

// Whether files can be written in the data folder `dir`, tried by writing one; the system's error
// text when they cannot.
std::expected<void, std::string> check_data_dir_writable(const std::string& dir);

// The data folder `data_dir` joined with `name`.
std::string data_file(const std::string& data_dir, const std::string& name);

// A state file's whole content, or nothing when it cannot be read.
std::optional<std::string> read_state_file(const std::string& path);

// Writes a state file whole and atomically (written beside it, then renamed over it), readable only
// by the user; its folder is made first when it is missing. Returns false when it could not be
// written; the old content then stays.
bool write_state_file(const std::string& path, const std::string& content);

// The same, with the system's error text when the file could not be written.
std::expected<void, std::string> try_write_state_file(const std::string& path, const std::string& content);

}  // namespace quendal
