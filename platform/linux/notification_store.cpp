#include <filesystem>
#include <fstream>
#include <sstream>

#include <QSaveFile>

#include "platform/linux/linux_system.h"
#include "platform/outside_json.h"

namespace quendal::platform {

namespace {

using Store = nlohmann::ordered_json;

// The calling app's Linux package installs its host program here.
constexpr const char* kCallingAppExecutable = "/opt/Webex/bin/CiscoCollabHost";

// The store: {"entry name": {"ShowBanner": 0, "AllowSound": 1}, ...}, entries in the order they were
// made. None when the file does not exist; an error when it cannot be read or is not such an object
// (the file is ours, but a user or another program may have written it).
std::expected<std::optional<Store>, std::string> read_store(const std::string& path)
{
    if (path.empty())
        return std::optional<Store>();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::optional<Store>();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    // Parsed keeping the entries' order; the size and depth limits of outside documents apply first.
    const std::string bytes = std::move(text).str();
    if (bytes.size() > kMaxOutsideJsonBytes || !within_json_depth(bytes))
        return std::unexpected("the notification settings in " + path + " are not readable");
    const Store parsed = Store::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::unexpected("the notification settings in " + path + " are not readable");
    Store store = Store::object();
    for (const auto& [name, values] : parsed.items()) {
        if (!values.is_object())
            return std::unexpected("the notification settings in " + path + " are not readable");
        Store entry = Store::object();
        for (const auto& [key, value] : values.items())
            if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX)
                entry[key] = value.get<std::uint32_t>();
        store[name] = std::move(entry);
    }
    return std::optional<Store>(std::move(store));
}

}  // namespace

std::expected<std::optional<std::vector<std::string>>, std::string> LinuxSystem::notification_entries() const
{
    auto store = read_store(notification_store_);
    if (!store)
        return std::unexpected(store.error());
    if (!*store)
        return std::optional<std::vector<std::string>>();
    std::vector<std::string> names;
    for (const auto& [name, values] : (*store)->items())
        names.push_back(name);
    return std::optional<std::vector<std::string>>(std::move(names));
}

std::optional<std::uint32_t> LinuxSystem::notification_value(const std::string& entry, const std::string& name) const
{
    const auto store = read_store(notification_store_);
    if (!store || !*store)
        return std::nullopt;
    const auto& values = **store;
    if (!values.contains(entry) || !values[entry].contains(name))
        return std::nullopt;
    return values[entry][name].get<std::uint32_t>();
}

std::expected<void, std::string> LinuxSystem::set_notification_value(const std::string& entry, const std::string& name,
                                                                     std::uint32_t value)
{
    if (notification_store_.empty())
        return std::unexpected(std::string("no place to keep notification settings"));
    auto store = read_store(notification_store_);
    if (!store)
        return std::unexpected(store.error());
    Store values = store->value_or(Store::object());
    values[entry][name] = value;

    QSaveFile file(QString::fromStdString(notification_store_));
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString().toStdString());
    const std::string text = values.dump(2);
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit())
        return std::unexpected(file.errorString().toStdString());
    return {};
}

std::optional<std::string> LinuxSystem::calling_app_executable() const
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(kCallingAppExecutable, ec))
        return std::string(kCallingAppExecutable);
    return std::nullopt;
}

}  // namespace quendal::platform
