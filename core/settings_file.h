#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"

namespace quendal {

// The data folder joined with "settings.json".
std::string settings_path();

// The object a missing or unparsable "settings.json" is replaced with: ten keys, no
// `display_monitor`.
nlohmann::json default_settings();

// The settings as stored: any JSON value the file holds, unchanged (normally an object; each reader
// applies its own default to an absent key). A missing or unreadable file is replaced by the defaults;
// an unparsable one is first moved aside to "settings.json.bad" so the user's text is not lost. No
// cache: every reader calls this when it needs a value.
nlohmann::json load_settings();

// The value of one setting, or nothing when the key is absent or the stored settings are not an
// object (an array, a number, null), so that every reader can apply its default without harm.
const nlohmann::json* setting_value(const nlohmann::json& settings, std::string_view key);

// The command `get_settings`: the stored settings as compact JSON text, with `user_id` and
// `extension` set from the session while one is held. Never fails.
std::string get_settings(AppHandle app);

// The command `save_settings`: stores any JSON text, pretty-printed, replacing the file whole.
std::expected<void, std::string> save_settings(const std::string& settings);

}  // namespace quendal
