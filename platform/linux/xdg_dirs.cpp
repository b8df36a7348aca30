/*
 * Resolves the user's data folders from the environment and lists the installed applications'
 * desktop ids. The application folders come from splitting the XDG variables, and the id listing
 * walks each of them recursively. Nothing is cached, so every call reads the environment or disk
 * again.
 */
#include "platform/linux/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "context/identity.h"

namespace quendal::platform {

namespace fs = std::filesystem;

std::string env_or(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string user_data_home()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        // The password database entry is in storage owned by the C library; the path is copied
        // into a string before returning.
        if (const passwd* pw = ::getpwuid(::getuid()))
            home = pw->pw_dir;
    }
    if (!home || !*home)
        return ".";
    return std::string(home) + "/.local/share";
}

std::string app_data_folder()
{
    return (fs::path(user_data_home()) / std::string(kIdentifier)).string();
}

std::vector<std::string> split_list(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    // Leading, doubled and trailing separators yield no entries: ":/a::/b:" gives "/a" and "/b".
    while (std::getline(stream, part, separator)) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

std::vector<fs::path> application_dirs()
{
    std::vector<fs::path> dirs;
    dirs.push_back(fs::path(env_or("XDG_DATA_HOME", env_or("HOME", "") + "/.local/share")) / "applications");
    // The user's folder is already in the list, so these system folders follow it in the order
    // given.
    for (const auto& dir : split_list(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        dirs.push_back(fs::path(dir) / "applications");
    return dirs;
}

std::vector<std::string> desktop_application_ids()
{
    constexpr std::string_view kSuffix = ".desktop";
    std::vector<std::string> ids;
    for (const auto& dir : application_dirs()) {
        std::error_code ec;
        // An unreadable folder or entry is left out, as the desktop leaves it out.
        for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::string relative = it->path().lexically_relative(dir).generic_string();
            // Separate from the loop's error code, so a failed type check skips this one entry
            // without ending the walk of the folder.
            std::error_code file_ec;
            if (!relative.ends_with(kSuffix) || !it->is_regular_file(file_ec))
                continue;
            relative.resize(relative.size() - kSuffix.size());
            // The subfolder becomes part of the id: "kde/foo.desktop" gives "kde-foo".
            std::replace(relative.begin(), relative.end(), '/', '-');
            ids.push_back(std::move(relative));
        }
    }
    std::sort(ids.begin(), ids.end());
    // unique() removes only adjacent duplicates, so the sort must come first. An id present in
    // several folders is then listed once.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace quendal::platform
