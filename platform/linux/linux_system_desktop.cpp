#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QThread>

#include "platform/linux/linux_system.h"
#include "platform/linux/xdg_dirs.h"

namespace quendal::platform {

namespace {

namespace fs = std::filesystem;

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value of `key` in `group` of a desktop-entry style file (mimeapps.list, *.desktop).
std::optional<std::string> ini_value(const fs::path& path, const std::string& group, const std::string& key)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            in_group = line == "[" + group + "]";
            continue;
        }
        if (!in_group)
            continue;
        const auto eq = line.find('=');
        if (eq != std::string::npos && trim(line.substr(0, eq)) == key)
            return trim(line.substr(eq + 1));
    }
    return std::nullopt;
}

// The mimeapps.list files in the order the desktop consults them: the user's, then the system's,
// each desktop-specific list before the general one.
std::vector<fs::path> mimeapps_lists()
{
    std::vector<fs::path> dirs;
    dirs.push_back(env_or("XDG_CONFIG_HOME", env_or("HOME", "") + "/.config"));
    for (const auto& dir : split_list(env_or("XDG_CONFIG_DIRS", "/etc/xdg"), ':'))
        dirs.push_back(dir);
    for (const auto& dir : application_dirs())
        dirs.push_back(dir);

    std::vector<std::string> desktops;
    for (const auto& name : split_list(env_or("XDG_CURRENT_DESKTOP", ""), ':')) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        desktops.push_back(lower);
    }

    std::vector<fs::path> lists;
    for (const auto& dir : dirs) {
        for (const auto& desktop : desktops)
            lists.push_back(dir / (desktop + "-mimeapps.list"));
        lists.push_back(dir / "mimeapps.list");
    }
    return lists;
}

std::optional<fs::path> desktop_file(const std::string& id)
{
    for (const auto& dir : application_dirs()) {
        std::error_code ec;
        if (fs::is_regular_file(dir / id, ec))
            return dir / id;
    }
    return std::nullopt;
}

}  // namespace

// The desktop's chosen handler of http addresses (used for https too), from the mimeapps.list
// associations, and the Exec line of its desktop file.
std::expected<std::string, std::string> LinuxSystem::default_browser_command() const
{
    std::optional<std::string> listed;
    for (const auto& list : mimeapps_lists()) {
        const auto value = ini_value(list, "Default Applications", "x-scheme-handler/http");
        if (!value)
            continue;
        for (const auto& id : split_list(*value, ';')) {
            if (!listed)
                listed = id;
            if (const auto path = desktop_file(id)) {
                const auto exec = ini_value(*path, "Desktop Entry", "Exec");
                if (!exec)
                    return std::unexpected("Exec line not found in " + path->string());
                return trim(*exec);
            }
        }
    }
    if (listed)
        return std::unexpected("desktop file not found for " + *listed);
    return std::unexpected(std::string("no default handler for x-scheme-handler/http in mimeapps.list"));
}

std::expected<void, std::string> LinuxSystem::set_clipboard_text(const std::string& text)
{
    // The clipboard belongs to the desktop session: only the GUI thread of a GUI application reaches it.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return std::unexpected(std::string("no clipboard in this process"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::unexpected(std::string("no clipboard in this process"));
    const QString value = QString::fromStdString(text);
    clipboard->setText(value, QClipboard::Clipboard);
    if (clipboard->text(QClipboard::Clipboard) != value)
        return std::unexpected(std::string("the desktop did not take the text"));
    return {};
}

// The Chromium release inside Qt WebEngine: the engine that renders every page, as a WebView2
// runtime's version names its Chromium-based Edge release.
std::string LinuxSystem::webview_runtime_version() const
{
    return qWebEngineChromiumVersion();
}

}  // namespace quendal::platform
