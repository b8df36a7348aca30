// GNOME's custom keyboard shortcuts (Settings > Keyboard > Custom Shortcuts), read and written through
// gsettings: the list `custom-keybindings` of the media-keys plugin names the settings path of each
// shortcut, and each path holds its name, command and binding.
#include <algorithm>
#include <optional>
#include <regex>

#include <QString>

#include "platform/custom_keybindings.h"
#include "platform/linux/gsettings.h"

namespace quendal::platform {

namespace {

const QString kMediaKeys = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString kListKey = QStringLiteral("custom-keybindings");
const std::string kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const std::string kSlotRoot = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// GNOME's own shortcuts, which a custom one must not take over.
const char* const kGnomeShortcutSchemas[] = {"org.gnome.settings-daemon.plugins.media-keys",
                                             "org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
                                             "org.gnome.mutter.keybindings", "org.gnome.mutter.wayland.keybindings"};
constexpr std::size_t kMaxBinding = 64;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Runs gsettings; its output, or the text saying why not.
std::expected<std::string, std::string> gsettings(const QStringList& args)
{
    const auto answer = run_gsettings(args);
    if (!answer)
        return std::unexpected(answer.error());
    if (answer->exit_code != 0)
        return std::unexpected("gsettings " + args.value(0).toStdString() + " failed: " + answer->err);
    return answer->out;
}

// The strings of a value as gsettings prints it ("'a'", "['a', 'b']", "@as []"), in order.
std::vector<std::string> quoted_strings(const std::string& printed)
{
    std::vector<std::string> found;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        const char quote = printed[i];
        if (quote != '\'' && quote != '"')
            continue;
        std::string text;
        for (++i; i < printed.size() && printed[i] != quote; ++i) {
            if (printed[i] == '\\' && i + 1 < printed.size())
                ++i;
            text += printed[i];
        }
        found.push_back(std::move(text));
    }
    return found;
}

// A text as a GVariant string for gsettings set.
std::string gvariant_string(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

std::string gvariant_list(const std::vector<std::string>& items)
{
    if (items.empty())
        return "@as []";
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + gvariant_string(items[i]);
    return out + "]";
}

QString entry_schema(const std::string& slot)
{
    return q(kEntrySchema + ":" + slot);
}

std::expected<std::vector<std::string>, std::string> read_listed()
{
    const auto listed = gsettings({QStringLiteral("get"), kMediaKeys, kListKey});
    if (!listed)
        return std::unexpected(listed.error());
    return quoted_strings(*listed);
}

std::expected<void, std::string> write_listed(const std::vector<std::string>& listed)
{
    const auto written = gsettings({QStringLiteral("set"), kMediaKeys, kListKey, q(gvariant_list(listed))});
    if (!written)
        return std::unexpected(written.error());
    return {};
}

std::string entry_value(const std::string& slot, const char* key)
{
    const auto value = gsettings({QStringLiteral("get"), entry_schema(slot), QString::fromLatin1(key)});
    const auto strings = value ? quoted_strings(*value) : std::vector<std::string>{};
    return strings.empty() ? std::string() : strings.front();
}

// Whether `binding` is a key combination as GNOME writes it: modifiers in angle brackets, then one
// key name ("<Control><Alt>a", "<Super>F9", "XF86AudioPlay").
bool is_accelerator(const std::string& binding)
{
    static const std::regex accelerator(
        "((<(Control|Ctrl|Primary|Alt|Shift|Super|Meta|Hyper|Mod[1-5])>)*)[A-Za-z0-9_]+", std::regex::icase);
    return binding.size() <= kMaxBinding && std::regex_match(binding, accelerator);
}

// The same combination however it is spelled: modifiers by one name each, in one order, any case.
std::string normalised(const std::string& binding)
{
    static const std::regex modifier("<([A-Za-z0-9_]+)>");
    std::vector<std::string> modifiers;
    std::string key = binding;
    for (std::smatch m; std::regex_search(key, m, modifier); key = m.suffix()) {
        std::string name = m[1].str();
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "ctrl" || name == "primary")
            name = "control";
        if (name == "mod1")
            name = "alt";
        modifiers.push_back(name);
    }
    std::ranges::sort(modifiers);
    std::ranges::transform(key, key.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string out;
    for (const auto& name : modifiers)
        out += "<" + name + ">";
    return out + key;
}

// The GNOME shortcut ("schema key") that uses the same keys, if any.
std::optional<std::string> gnome_shortcut_using(const std::string& binding)
{
    const std::string wanted = normalised(binding);
    for (const char* schema : kGnomeShortcutSchemas) {
        // A schema this desktop does not have holds no shortcut.
        const auto listing = gsettings({QStringLiteral("list-recursively"), QString::fromLatin1(schema)});
        if (!listing)
            continue;
        std::size_t start = 0;
        while (start < listing->size()) {
            const std::size_t end = std::min(listing->find('\n', start), listing->size());
            const std::string line = listing->substr(start, end - start);
            start = end + 1;
            const auto key_end = line.find(' ', line.find(' ') + 1);
            if (key_end == std::string::npos || line.substr(line.find(' ') + 1).starts_with(kListKey.toStdString()))
                continue;
            for (const std::string& used : quoted_strings(line.substr(key_end + 1)))
                if (!used.empty() && is_accelerator(used) && normalised(used) == wanted)
                    return line.substr(0, key_end);
        }
    }
    return std::nullopt;
}

// Why `keybinding` may not be written, if it may not.
std::optional<std::string> refusal(const CustomKeybinding& keybinding, const std::vector<CustomKeybinding>& existing)
{
    if (!is_accelerator(keybinding.binding))
        return "\"" + keybinding.binding +
               "\" is not a key combination; write the modifiers in angle brackets and then the key, like "
               "<Control><Alt>a";
    const std::string wanted = normalised(keybinding.binding);
    for (const CustomKeybinding& other : existing)
        if (other.slot != keybinding.slot && !other.binding.empty() && normalised(other.binding) == wanted)
            return keybinding.binding + " is already the shortcut \"" + other.name + "\"; choose other keys";
    if (const auto used = gnome_shortcut_using(keybinding.binding))
        return keybinding.binding + " is already a GNOME shortcut (" + *used + "); choose other keys";
    return std::nullopt;
}

}  // namespace

std::string custom_keybinding_slot(const std::string& id)
{
    return kSlotRoot + "quendal-" + id + "/";
}

std::expected<std::vector<CustomKeybinding>, std::string> read_custom_keybindings()
{
    const auto listed = read_listed();
    if (!listed)
        return std::unexpected(listed.error());
    std::vector<CustomKeybinding> keybindings;
    for (const std::string& slot : *listed) {
        // A slot is a settings path; anything else in the list is not GNOME's and is passed over.
        if (!slot.starts_with('/') || !slot.ends_with('/'))
            continue;
        keybindings.push_back(CustomKeybinding{.slot = slot,
                                               .name = entry_value(slot, "name"),
                                               .command = entry_value(slot, "command"),
                                               .binding = entry_value(slot, "binding")});
    }
    return keybindings;
}

std::expected<void, std::string> write_custom_keybinding(const CustomKeybinding& keybinding)
{
    const auto existing = read_custom_keybindings();
    if (!existing)
        return std::unexpected(existing.error());
    if (const auto refused = refusal(keybinding, *existing))
        return std::unexpected(*refused);
    for (const auto& [key, value] : {std::pair("name", keybinding.name), std::pair("command", keybinding.command),
                                     std::pair("binding", keybinding.binding)}) {
        const auto written = gsettings({QStringLiteral("set"), entry_schema(keybinding.slot), QString::fromLatin1(key),
                                        q(gvariant_string(value))});
        if (!written)
            return std::unexpected(written.error());
    }
    auto listed = read_listed();
    if (!listed)
        return std::unexpected(listed.error());
    if (std::ranges::find(*listed, keybinding.slot) != listed->end())
        return {};
    listed->push_back(keybinding.slot);
    return write_listed(*listed);
}

std::expected<void, std::string> remove_custom_keybinding(const std::string& slot)
{
    auto listed = read_listed();
    if (!listed)
        return std::unexpected(listed.error());
    std::erase(*listed, slot);
    if (auto written = write_listed(*listed); !written)
        return written;
    for (const char* key : {"name", "command", "binding"})
        (void)gsettings({QStringLiteral("reset"), entry_schema(slot), QString::fromLatin1(key)});
    return {};
}

}  // namespace quendal::platform
