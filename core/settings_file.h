#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"

namespace quendal {

// The data folder `data_dir` joined with "settings.json".
std::string settings_path(const std::string& data_dir);

// The object a missing or unparsable "settings.json" is replaced with: ten keys, no
// `display_monitor`.
nlohmann::json default_settings();

// The settings as stored: any JSON value the file holds, unchanged (normally an object; each reader
// applies its own default to an absent key). A missing or unreadable file is replaced by the defaults;
// an unparsable one is first moved aside to "settings.json.bad" so the user's text is not lost. No
// cache: every reader calls this when it needs a value.
nlohmann::json load_settings(const std::string& data_dir);

// The value of one setting, or nothing when the key is absent or the stored settings are not an
// object (an array, a number, null), so that every reader can apply its default without harm.
const nlohmann::json* setting_value(const nlohmann::json& settings, std::string_view key);

// How a ringing call is shown. `Automatic` (nothing chosen) is a popup, with a notification beside it
// while a screen reader runs.
enum class RingingCalls { Automatic, Popup, PopupAndNotification, NotificationOnly };

// The corner of the monitor call popups stack from.
enum class PopupCorner { BottomRight, BottomLeft, TopRight, TopLeft };

// The settings the program acts on, each with the value used when its key is absent or holds
// something unusable (a wrong type, a number out of range), so that no reader interprets the stored
// JSON on its own.
struct Settings {
    // Seconds a popup stays after its call ends: 0 closes it at once, -1 keeps it until the user or a
    // backstop closes it. An integer within the signed 64-bit range; anything else is 0.
    std::int64_t wrap_up_seconds = 0;
    // Only `false` hides outgoing calls.
    bool show_outgoing = true;
    // Only `true` shows calls with a short (internal) number; an absent key hides them.
    bool show_internal = false;
    // Only `false` stops the automatic log shipping.
    bool remote_logs = true;
    // "popup_position": "remember" keeps the place the user moved a popup to; "bottom-left",
    // "top-right" and "top-left" pick a corner; anything else is the bottom-right corner.
    bool remember_popup_position = false;
    PopupCorner popup_corner = PopupCorner::BottomRight;
    // Which of the shell's monitors popups go to: a non-negative integer; anything else is 0.
    std::size_t display_monitor = 0;
    // "phone_region": the region typed transfer numbers are read in, a two-letter region code such as
    // "GB" (lower case is read as upper case); anything else is empty, which means the desktop's.
    std::string phone_region;
    // "ringing_calls": "popup", "popup_and_notification" or "notification_only"; anything else, or no
    // key, leaves the choice to the program.
    RingingCalls ringing_calls = RingingCalls::Automatic;
    // "confirm_dial": only `false` dials a tel:, callto: or sip: link at once, without asking the user
    // in the confirm window first.
    bool confirm_dial = true;

    // Keeping popups open after their calls end also keeps them from being closed as orphans.
    bool keeps_popups() const { return wrap_up_seconds == -1; }
};

// The region typed phone numbers are read in: the chosen one, else the desktop's.
std::string phone_region_of(const Settings& settings);

// The typed settings of stored settings of any shape (a non-object gives every default).
Settings read_settings(const nlohmann::json& stored);

// The typed settings of "settings.json" as it is now.
Settings current_settings(const std::string& data_dir);

// The command `get_settings`: the stored settings as compact JSON text, with `user_id` and
// `extension` set from the session while one is held. Never fails.
std::string get_settings(AppHandle app);

// The command `save_settings`: stores any JSON text, pretty-printed, replacing the file whole.
std::expected<void, std::string> save_settings(AppHandle app, const std::string& settings);

}  // namespace quendal
