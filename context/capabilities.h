#pragma once

#include <string>
#include <string_view>

#include "context/build_settings.h"

namespace quendal {

// Where the page that makes a call comes from, judged by its current address.
enum class PageOrigin {
    Own,             // served by the shell from the asset table: quendal://localhost
    SettingsPortal,  // https://{settings_portal_host}/... (any path on that host, default port)
    Other,           // anything else: another host, another scheme, a data address, a blank page
};

inline constexpr std::string_view kOwnOrigin = "quendal://localhost";

PageOrigin classify_page_origin(std::string_view page_address, const BuildSettings& settings);

// Which window labels the program's windows use ("popup-*" covers the call popups "popup-{id}" and the
// standby popups "popup-pool-{n}"); a label outside this list gets nothing.
bool label_matches(std::string_view pattern, std::string_view label);
bool is_known_window_label(std::string_view label);

// Whether shell open may hand `address` to the desktop: a mail or telephone address, or an HTTP or
// HTTPS address, each followed by a word character and at least one more character. Nothing else
// (no file, no program, no other scheme) is ever opened.
bool shell_open_allowed(std::string_view address);

// The built-in operations of the page interface. The names are the shell's own; the page script calls
// them through the bridge.
namespace builtin_op {
inline constexpr std::string_view kAppVersion = "app.version";
inline constexpr std::string_view kShellOpen = "shell.open";
inline constexpr std::string_view kListen = "event.listen";
inline constexpr std::string_view kUnlisten = "event.unlisten";
inline constexpr std::string_view kWindowClose = "window.close";
inline constexpr std::string_view kWindowInnerSize = "window.inner_size";
inline constexpr std::string_view kWindowOuterPosition = "window.outer_position";
inline constexpr std::string_view kWindowScaleFactor = "window.scale_factor";
inline constexpr std::string_view kWindowCurrentMonitor = "window.current_monitor";
inline constexpr std::string_view kWindowStartDragging = "window.start_dragging";
inline constexpr std::string_view kWindowSetSize = "window.set_size";
inline constexpr std::string_view kWindowSetPosition = "window.set_position";
// Whether the window accepts the keyboard focus (a no-activate window takes it only while an input
// of its page asks for keys).
inline constexpr std::string_view kWindowSetFocusable = "window.set_focusable";
}  // namespace builtin_op

// Which page may use which built-in operation and which of the program's own commands. Checked on
// every call, against the window's label and the page's address at the time of the call.
class WindowCapabilities {
public:
    explicit WindowCapabilities(BuildSettings settings);

    // The program's own pages in any of the program's windows get every built-in operation; the
    // settings portal's page in window "settings" gets those that neither change the window's
    // geometry nor reach the desktop; every other page gets none.
    bool allows_builtin(std::string_view label, std::string_view page_address, std::string_view operation) const;

    // The program's own pages may invoke every command; the settings portal's page in window
    // "settings" only what that page needs (reporting itself loaded and the panel commands); every
    // other page none.
    bool allows_command(std::string_view label, std::string_view page_address, std::string_view command) const;

    PageOrigin origin_of(std::string_view page_address) const;

private:
    BuildSettings settings_;
};

}  // namespace quendal
