#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"

namespace quendal {
namespace platform {
class GlobalShortcuts;
}

// Registers the call actions with the desktop's global shortcuts, where the desktop offers them (the
// user binds the keys in the desktop's own dialog); a pressed shortcut runs its action. Logs what
// came of it.
QCoro::Task<> register_call_shortcuts(AppHandle app, platform::GlobalShortcuts& shortcuts);

// The command `get_call_shortcuts`: how this desktop binds keys to the call actions ("portal": in its
// own dialog; "gnome": the settings page writes GNOME's custom shortcuts; "other": the user binds the
// commands) and, for each action, its label, the command that runs it and its current keys.
nlohmann::json get_call_shortcuts(AppHandle app);

// The command `set_call_shortcut`: on GNOME, binds `binding` ("<Control><Alt>a") to the action as a
// custom keyboard shortcut, or removes the action's shortcut when `binding` is empty. An error text
// when the keys are no key combination or already taken, or when this desktop's keys are set
// elsewhere.
std::expected<void, std::string> set_call_shortcut(AppHandle app, const std::string& action,
                                                   const std::string& binding);

}  // namespace quendal
