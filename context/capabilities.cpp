/*
 * Decides, call by call, what a page may ask of the program. The page's address is sorted into an
 * origin, which is then combined with the window's label and the requested operation or command.
 * Refusal is the default: unparsable addresses, unknown labels and unlisted built-in operations
 * all end in false. The origin is worked out anew each time, so a window that moves to another
 * page has the rights of that page from its next call. The check of addresses for shell open
 * stands apart and looks at the address alone.
 */
#include "context/capabilities.h"

#include <algorithm>
#include <array>

#include <QUrl>

#include "context/command_manifest.h"

namespace quendal {

namespace {

constexpr std::array<std::string_view, 9> kWindowPatterns = {
    "about", "dial", "diagnostics", "login", "notification", "popup-*", "search", "settings", "warmup",
};

// One row per built-in operation. An operation without a row is refused to every page, the
// program's own included, so a new one needs a row here; own_pages_only shuts out the settings
// portal.
struct BuiltinGrant {
    std::string_view operation;
    bool own_pages_only;
};

// Operations that move or resize the window, or reach the desktop, stay with the program's own pages.
constexpr std::array<BuiltinGrant, 13> kBuiltinGrants = {{
    {builtin_op::kAppVersion, false},
    {builtin_op::kListen, false},
    {builtin_op::kUnlisten, false},
    {builtin_op::kWindowClose, false},
    {builtin_op::kWindowInnerSize, false},
    {builtin_op::kWindowOuterPosition, false},
    {builtin_op::kWindowScaleFactor, false},
    {builtin_op::kWindowCurrentMonitor, false},
    {builtin_op::kWindowStartDragging, false},
    {builtin_op::kShellOpen, true},
    {builtin_op::kWindowSetSize, true},
    {builtin_op::kWindowSetPosition, true},
    {builtin_op::kWindowSetFocusable, true},
}};

// What the settings portal's page needs of the program (to say it has loaded, and to open and close
// the panels) is marked "portal" in the command manifest.
bool portal_command(std::string_view command)
{
    return std::ranges::any_of(command_manifest::kCommands,
                               [&](const command_manifest::Command& c) { return c.portal && c.name == command; });
}

constexpr std::string_view kPortalWindow = "settings";

// Walks both strings once and remembers only the latest star. "popup-*" against "popup-7" matches
// six characters, notes the star, then lets it take the "7".
bool glob_match(std::string_view pattern, std::string_view text)
{
    // '*' matches any run of characters; everything else matches itself.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and matching restarts after
            // it; resume grows each time, so the loop ends.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Leftover stars match nothing, so "popup-*" also accepts "popup-".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

PageOrigin classify_page_origin(std::string_view page_address, const BuildSettings& settings)
{
    const QUrl url(QString::fromUtf8(page_address.data(), static_cast<qsizetype>(page_address.size())),
                   QUrl::StrictMode);
    // An address carrying a user name or password counts as Other even when its host would match.
    if (!url.isValid() || !url.userInfo().isEmpty())
        return PageOrigin::Other;
    const QString scheme = url.scheme();
    // port() is -1 when the address names no port, so any explicit port makes a quendal address
    // Other.
    if (scheme == QLatin1String("quendal") && url.host() == QLatin1String("localhost") && url.port() == -1)
        return PageOrigin::Own;
    // Without the empty test, an unset portal host could equal the host of an address that has
    // none. QUrl reports hosts in lower case, hence toLower() on the configured one.
    if (scheme == QLatin1String("https") && !settings.settings_portal_host.empty() &&
        url.host() == QString::fromStdString(settings.settings_portal_host).toLower() &&
        (url.port() == -1 || url.port() == 443))
        return PageOrigin::SettingsPortal;
    return PageOrigin::Other;
}

bool label_matches(std::string_view pattern, std::string_view label)
{
    return glob_match(pattern, label);
}

bool is_known_window_label(std::string_view label)
{
    return std::any_of(kWindowPatterns.begin(), kWindowPatterns.end(),
                       [&](std::string_view pattern) { return label_matches(pattern, label); });
}

bool shell_open_allowed(std::string_view address)
{
    // ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ without a backtracking engine: after the prefix, one
    // word character, then one more character that is not a line end.
    constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://", "https://"};
    const auto is_word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (std::string_view prefix : kPrefixes) {
        if (!address.starts_with(prefix))
            continue;
        const std::size_t at = prefix.size();
        // The size test comes first because it guards both index reads. With "mailto:" at is 7, so
        // "mailto:ab" (9 characters) passes and "mailto:a" (8) does not.
        if (address.size() > at + 1 && is_word(address[at]) && address[at + 1] != '\n' && address[at + 1] != '\r')
            return true;
    }
    return false;
}

WindowCapabilities::WindowCapabilities(BuildSettings settings) : settings_(std::move(settings)) {}

PageOrigin WindowCapabilities::origin_of(std::string_view page_address) const
{
    return classify_page_origin(page_address, settings_);
}

bool WindowCapabilities::allows_builtin(std::string_view label, std::string_view page_address,
                                        std::string_view operation) const
{
    const auto grant = std::find_if(kBuiltinGrants.begin(), kBuiltinGrants.end(),
                                    [&](const BuiltinGrant& g) { return g.operation == operation; });
    // Checked before the origin, so even the program's own pages cannot use an unlisted operation.
    if (grant == kBuiltinGrants.end())
        return false;
    switch (origin_of(page_address)) {
        case PageOrigin::Own:
            return is_known_window_label(label);
        case PageOrigin::SettingsPortal:
            // The label must equal "settings" exactly; the portal's page in any other window gets
            // nothing.
            return label == kPortalWindow && !grant->own_pages_only;
        case PageOrigin::Other:
            return false;
    }
    return false;
}

bool WindowCapabilities::allows_command(std::string_view label, std::string_view page_address,
                                        std::string_view command) const
{
    switch (origin_of(page_address)) {
        case PageOrigin::Own:
            // The command's name plays no part for own pages; only the portal's page is held to
            // the commands marked in the manifest.
            return is_known_window_label(label);
        case PageOrigin::SettingsPortal:
            return label == kPortalWindow && portal_command(command);
        case PageOrigin::Other:
            return false;
    }
    return false;
}

}  // namespace quendal
