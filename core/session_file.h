#pragma once

#include <optional>
#include <string>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/session.h"

namespace quendal {
namespace platform {
class Vault;
}

// The data folder `data_dir` joined with "session.json".
std::string session_path(const std::string& data_dir);

// The saved session of "session.json" with its password from the vault, or none. On the way it moves
// a legacy plain-text password from the file into the vault and moves a vault entry filed under a
// stale XSI account to the canonical one. A password session whose vault entry is confirmed absent or
// empty is dropped and its file removed; a vault that cannot be read (also one that does not answer
// within its time limit) leaves the file alone and gives none for this time only.
QCoro::Task<std::optional<Session>> load_session(std::string data_dir, platform::Vault& vault);

// Writes the persisted members of the session to "session.json" (never the password). A failure is
// ignored.
void save_session(const std::string& data_dir, const Session& session);

// Deletes the vault entry of the stored session and removes "session.json". Failures are ignored.
QCoro::Task<> clear_session(std::string data_dir, platform::Vault& vault);

// The command `get_session`: {user_id, extension, group_id} of the session held in memory, or null.
nlohmann::json get_session(AppHandle app);

}  // namespace quendal
