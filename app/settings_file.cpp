/*
 * Loads the settings as one JSON value, with a built-in set to fall back on that is also written
 * to disk.
 */
#include "app/settings_file.h"

#include "app/data_dir.h"

namespace quendal {

nlohmann::json load_settings()
{
    const std::string path = data_file("settings.json");
    if (const auto text = read_state_file(path)) {
        // With exceptions off, text that is not JSON comes back as a discarded value and falls
        // through to the defaults.
        auto value = nlohmann::json::parse(*text, nullptr, false);
        if (!value.is_discarded())
            return value;
    }
    const nlohmann::json defaults{
        {"default_device", ""},  {"link_open_mode", "tab"},  {"popup_position", "bottom-right"},
        {"remote_logs", true},   {"ringtone_enabled", true}, {"ringtone_type", "classic"},
        {"ringtone_volume", 70}, {"show_internal", true},    {"show_outgoing", true},
        {"wrap_up_seconds", 0},
    };
    (void)write_state_file(path, defaults.dump(2));
    return defaults;
}

}  // namespace quendal
