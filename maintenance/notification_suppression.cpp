/*
 * Switches the banner settings of matching applications in the desktop's notification settings,
 * and lists them for support. A change reads the entries, writes each matching one and gathers
 * successes and failures apart; the answer is then built from both lists and logged before it is
 * returned. Partial success counts as success, and its failures appear in the log line alone. The
 * listing takes a const system and writes nothing.
 */
#include "maintenance/notification_suppression.h"

#include <vector>

#include "core/local_log.h"
#include "core/text.h"
#include "platform/system.h"

namespace quendal {

namespace {

constexpr const char* kShowBanner = "ShowBanner";
constexpr const char* kAllowSound = "AllowSound";
// Without the desktop's own settings there is nothing to change: saying so is the answer, never a
// success that changed nothing.
constexpr const char* kNoSettings =
    "No per-application notification settings on this desktop (the GSettings schema "
    "org.gnome.desktop.notifications.application is not installed): nothing was changed";

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

// The outcome of one run over the entries: texts for those fully written, and messages for
// whatever failed. Which of the two is empty decides between answer and error.
struct Change {
    std::vector<std::string> done;
    std::vector<std::string> errors;
};

// Writes each value in turn; an entry counts as done only when every value of it was written.
void write_entry(platform::System& system, const std::string& entry,
                 const std::vector<std::pair<const char*, std::uint32_t>>& values, std::string done_text,
                 Change& change)
{
    for (const auto& [name, value] : values) {
        if (auto written = system.set_notification_value(entry, name, value); !written) {
            change.errors.push_back("could not change " + entry + ": " + written.error());
            // The entry's remaining values are not tried, so one entry adds at most one error; the
            // caller still goes on to the next entry.
            return;
        }
    }
    change.done.push_back(std::move(done_text));
}

}  // namespace

bool is_calling_app_entry(std::string_view name, bool with_spark)
{
    // Lowering the name once lets plain substring searches ignore ASCII case, so "Cisco-Webex"
    // matches like "cisco-webex".
    const std::string lower = ascii_lower(name);
    return lower.find("cisco") != std::string::npos || lower.find("webex") != std::string::npos ||
           (with_spark && lower.find("spark") != std::string::npos);
}

std::expected<std::string, std::string> change_calling_app_notifications(platform::System& system, bool enable)
{
    Change change;
    // Three outcomes are kept apart: the read failed, the desktop has no such settings, or there
    // is a list, which may be empty.
    const auto entries = system.notification_entries();
    if (!entries)
        change.errors.push_back(entries.error());
    else if (!*entries)
        change.errors.push_back(kNoSettings);
    std::size_t restored = 0;
    if (entries && *entries) {
        for (const auto& name : **entries) {
            if (!is_calling_app_entry(name))
                continue;
            // Turning banners off also switches sound on, so that calls stay audible; restoring
            // touches the banner value alone.
            if (enable)
                write_entry(system, name, {{kShowBanner, 0}, {kAllowSound, 1}}, "Suppressed: " + name, change);
            else
                write_entry(system, name, {{kShowBanner, 1}}, name, change);
        }
        restored = change.done.size();
    }

    std::string result;
    // With three matching entries and one failed write, restoring answers "Restored 2 entries". An
    // empty result arises only here, when there is at least one error, so it can serve below as
    // the mark of failure. Finding no matching entry is not an error.
    if (!change.errors.empty() && change.done.empty())
        result.clear();  // nothing changed: the errors are the answer
    else if (enable)
        result = change.done.empty() ? "No Webex installation found" : join(change.done, "; ");
    else
        result = "Restored " + std::to_string(restored) + " entries";

    const std::string error = join(change.errors, "; ");
    // Logged ahead of the return so that failures leave a line too, with an empty result.
    write_log("WEBEX SUPPRESS: enable=" + std::string(enable ? "true" : "false") + " result=" + result +
              " error=" + error);
    if (result.empty())
        return std::unexpected(error);
    return result;
}

std::string calling_app_notification_listing(const platform::System& system)
{
    const auto entries = system.notification_entries();
    if (!entries)
        return "Error: " + entries.error();
    if (!*entries)
        return "No notification settings";
    std::vector<std::string> lines;
    for (const auto& name : **entries) {
        if (!is_calling_app_entry(name, false))
            continue;
        // A value that cannot be had leaves the text after "=" empty, and the entry is still
        // listed.
        const auto value = system.notification_value(name, kShowBanner);
        lines.push_back(name + ": ShowBanner=" + (value ? std::to_string(*value) : std::string()));
    }
    return join(lines, "\n");
}

std::expected<std::string, std::string> suppress_webex_notifications(AppHandle app, bool enable)
{
    return change_calling_app_notifications(*app.system, enable);
}

}  // namespace quendal
