#include <QStringList>

#include "platform/linux/gsettings.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/xdg_dirs.h"

namespace quendal::platform {

namespace {

// GNOME keeps each application's notification policy in this relocatable schema, one path per
// application: the shell reads it for every notification it shows.
constexpr const char* kSchema = "org.gnome.desktop.notifications.application";
constexpr const char* kPathPrefix = "/org/gnome/desktop/notifications/application/";

// The settings path of an application as the GNOME shell makes it from the application's id: lower
// case, every character other than a letter, digit or dash turned into a dash, no two dashes in a row.
QString settings_path(const std::string& id)
{
    std::string canonical;
    for (const char raw : id) {
        char c = raw >= 'A' && raw <= 'Z' ? static_cast<char>(raw - 'A' + 'a') : raw;
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            c = '-';
        if (c == '-' && !canonical.empty() && canonical.back() == '-')
            continue;
        canonical += c;
    }
    return QString::fromLatin1(kSchema) + ':' + QString::fromLatin1(kPathPrefix) + QString::fromStdString(canonical) +
           '/';
}

// The schema's key for each value the calling app's settings hold.
std::optional<QString> settings_key(const std::string& name)
{
    if (name == "ShowBanner")
        return QStringLiteral("show-banners");
    if (name == "AllowSound")
        return QStringLiteral("enable-sound-alerts");
    return std::nullopt;
}

std::optional<std::uint32_t> read_flag(const std::string& entry, const QString& key)
{
    const auto answer = run_gsettings({QStringLiteral("get"), settings_path(entry), key});
    if (!answer || answer->exit_code != 0)
        return std::nullopt;
    if (answer->out == "true")
        return 1u;
    if (answer->out == "false")
        return 0u;
    return std::nullopt;
}

}  // namespace

std::expected<std::optional<std::vector<std::string>>, std::string> LinuxSystem::notification_entries() const
{
    const auto schemas = run_gsettings({QStringLiteral("list-relocatable-schemas")});
    if (!schemas)
        return std::unexpected(schemas.error());
    // With no schema at all gsettings answers "No schemas installed" and fails.
    bool installed = false;
    if (schemas->exit_code == 0) {
        for (const auto& line : split_list(schemas->out, '\n'))
            installed = installed || line == kSchema;
    }
    if (!installed)
        return std::optional<std::vector<std::string>>();
    return std::optional<std::vector<std::string>>(desktop_application_ids());
}

std::optional<std::uint32_t> LinuxSystem::notification_value(const std::string& entry, const std::string& name) const
{
    const auto key = settings_key(name);
    if (!key)
        return std::nullopt;
    return read_flag(entry, *key);
}

std::expected<void, std::string> LinuxSystem::set_notification_value(const std::string& entry, const std::string& name,
                                                                     std::uint32_t value)
{
    const auto key = settings_key(name);
    if (!key)
        return std::unexpected("no notification setting " + name);
    const QString flag = value != 0 ? QStringLiteral("true") : QStringLiteral("false");
    const auto answer = run_gsettings({QStringLiteral("set"), settings_path(entry), *key, flag});
    if (!answer)
        return std::unexpected(answer.error());
    if (answer->exit_code != 0)
        return std::unexpected("gsettings: " + answer->err);
    // A backend that cannot write (dconf without its session service) says so only on the side and
    // ends well: what the settings hold afterwards is the answer.
    if (read_flag(entry, *key) != std::optional<std::uint32_t>(value != 0 ? 1u : 0u))
        return std::unexpected("the desktop did not keep " + key->toStdString() +
                               (answer->err.empty() ? std::string() : ": " + answer->err));
    return {};
}

}  // namespace quendal::platform
