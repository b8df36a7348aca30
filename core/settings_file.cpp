/*
 * Loads, interprets and stores the user's settings. The file is read afresh for each request, and
 * its JSON takes one of two ways: `read_settings` turns it into typed values for the program,
 * while `get_settings` passes it on as text with the session's members added. `save_settings`
 * takes any well-formed JSON without checking its keys, so unusable values are dealt with at
 * reading time. A file that does not parse is moved aside before defaults are written in its
 * place.
 */
#include "core/settings_file.h"

#include <filesystem>
#include <limits>

#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/default_settings_text.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "core/phone_region.h"
#include "platform/outside_json.h"

namespace quendal {

namespace {

using nlohmann::json;

// Keeps an unparsable file beside the new defaults. False when it could not be moved, so that the
// caller leaves it in place rather than overwrite it.
bool move_aside(const std::string& path)
{
    // There is one such name, so a later unparsable file replaces the one kept before.
    const std::string aside = path + ".bad";
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec)
        return false;
    write_log("SETTINGS: unparsable settings.json moved to " + aside);
    return true;
}

bool flag_or(const json& stored, std::string_view key, bool fallback)
{
    // A value of another type counts as absent: the string "false" for `show_outgoing` still gives
    // true.
    const json* value = setting_value(stored, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

}  // namespace

std::string settings_path(const std::string& data_dir)
{
    return data_file(data_dir, "settings.json");
}

json default_settings()
{
    // One file (core/default_settings.json) gives these to the program and to the pages.
    return json::parse(kDefaultSettingsJson);
}

json load_settings(const std::string& data_dir)
{
    const std::string path = settings_path(data_dir);
    if (const auto text = read_state_file(path)) {
        json value = parse_outside_json(*text);
        if (!value.is_discarded())
            return value;
        // The unparsable file is still in place, so the defaults are returned without being
        // written over it.
        if (!move_aside(path))
            return default_settings();
    }
    // Reached when there was no text to read or the bad file has been moved away. The caller gets
    // the defaults whether or not they could be written.
    json defaults = default_settings();
    (void)write_state_file(path, defaults.dump(2));
    return defaults;
}

const json* setting_value(const json& settings, std::string_view key)
{
    if (!settings.is_object())
        return nullptr;
    // The result points into `settings`, so it is valid only while that value lives and is not
    // changed.
    const auto it = settings.find(key);
    return it == settings.end() ? nullptr : &*it;
}

namespace {

RingingCalls ringing_calls_choice(const json* value)
{
    if (!value || !value->is_string())
        return RingingCalls::Automatic;
    // The match is exact and case-sensitive: "Popup" gives `Automatic`.
    const std::string& text = value->get_ref<const std::string&>();
    if (text == "popup")
        return RingingCalls::Popup;
    if (text == "popup_and_notification")
        return RingingCalls::PopupAndNotification;
    if (text == "notification_only")
        return RingingCalls::NotificationOnly;
    return RingingCalls::Automatic;
}

}  // namespace

Settings read_settings(const json& stored)
{
    Settings out;
    out.wrap_up_seconds = int64_field(stored, "wrap_up_seconds").value_or(0);
    out.show_outgoing = flag_or(stored, "show_outgoing", true);
    out.show_internal = flag_or(stored, "show_internal", false);
    out.remote_logs = flag_or(stored, "remote_logs", true);
    out.confirm_dial = flag_or(stored, "confirm_dial", true);
    // An unknown text changes nothing, so the initial bottom-right corner stays. It also stays
    // with "remember", which sets only the flag.
    if (const json* position = setting_value(stored, "popup_position"); position && position->is_string()) {
        const auto& value = position->get_ref<const std::string&>();
        if (value == "remember")
            out.remember_popup_position = true;
        else if (value == "bottom-left")
            out.popup_corner = PopupCorner::BottomLeft;
        else if (value == "top-right")
            out.popup_corner = PopupCorner::TopRight;
        else if (value == "top-left")
            out.popup_corner = PopupCorner::TopLeft;
    }
    // The parser stores a non-negative integer as unsigned, while a value built in code may be
    // signed, so both forms are accepted. For example, 2 selects monitor 2, while -1, 1.5 and "2"
    // leave 0.
    if (const json* monitor = setting_value(stored, "display_monitor")) {
        if (monitor->is_number_unsigned())
            out.display_monitor = static_cast<std::size_t>(monitor->get<std::uint64_t>());
        else if (monitor->is_number_integer() && monitor->get<std::int64_t>() >= 0)
            out.display_monitor = static_cast<std::size_t>(monitor->get<std::int64_t>());
    }
    if (const json* region = setting_value(stored, "phone_region"); region && region->is_string())
        out.phone_region = phone_region_code(region->get_ref<const std::string&>()).value_or("");
    out.ringing_calls = ringing_calls_choice(setting_value(stored, "ringing_calls"));
    return out;
}

std::string phone_region_of(const Settings& settings)
{
    // The desktop is asked on each call and its answer is not stored in the settings.
    return settings.phone_region.empty() ? desktop_phone_region() : settings.phone_region;
}

Settings current_settings(const std::string& data_dir)
{
    return read_settings(load_settings(data_dir));
}

std::string get_settings(AppHandle app)
{
    // The file is read before the session is entered. The members added below go only into the
    // returned text, not back into the file.
    json settings = load_settings(app.state->data_dir);
    return app.state->session.with([&](const std::optional<Session>& session) {
        // Only an object (or null, which becomes one) can carry the session's members; any other
        // stored value is answered as it is.
        if (session && (settings.is_object() || settings.is_null())) {
            settings["user_id"] = session->user_id;
            settings["extension"] = session->extension;
        }
        // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler
        // would throw.
        return settings.dump(-1, ' ', false, json::error_handler_t::replace);
    });
}

std::expected<void, std::string> save_settings(AppHandle app, const std::string& settings)
{
    json value;
    // Checked before parsing, so the parser does not meet deeper nesting than the limit.
    if (!within_json_depth(settings))
        return std::unexpected(std::string("Invalid JSON: nested more than ") + std::to_string(kMaxJsonDepth) +
                               " levels deep");
    try {
        value = json::parse(settings);
    } catch (const json::exception& e) {
        return std::unexpected(std::string("Invalid JSON: ") + e.what());
    }
    // The complete text is built before the file is touched, so a failure up to this point leaves
    // the stored settings as they were.
    std::string text;
    try {
        text = value.dump(2);
    } catch (const json::exception& e) {
        return std::unexpected(std::string("Serialize error: ") + e.what());
    }
    if (auto written = try_write_state_file(settings_path(app.state->data_dir), text); !written)
        return std::unexpected("Write error: " + written.error());
    write_log("SETTINGS SAVED: " + settings);
    return {};
}

}  // namespace quendal
