#include "app/tray.h"

#include <algorithm>

#include "app/auxiliary_windows.h"
#include "app/login_window.h"
#include "app/panels.h"
#include "calls/call_notifications.h"
#include "calls/stream_supervisor.h"
#include "context/application_context.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "core/restart.h"
#include "core/session_file.h"
#include "core/tasks.h"
#include "maintenance/diagnostics_window.h"
#include "maintenance/update_check.h"

namespace quendal {

namespace {

bool holds_session(AppHandle app)
{
    return app.state->session.with([](const auto& s) { return s.has_value(); });
}

QCoro::Task<> open_health_check(AppHandle app)
{
    // A window that cannot be built leaves nothing for the user to see; the failure is dropped.
    (void)co_await build_diagnostics_window(app);
}

// The sign-in window comes up once the vault entry and the file are gone, so that a sign-in made
// there cannot lose its new entry to this deletion.
QCoro::Task<> log_out_from_menu(AppHandle app)
{
    const bool had_session = app.state->session.with([](auto& s) {
        const bool held = s.has_value();
        s.reset();
        return held;
    });
    if (had_session) {
        app.state->polling_enabled.with([](bool& enabled) { enabled = false; });
        co_await clear_session(app.state->data_dir, *app.vault);
        write_log("LOGOUT via menu");
        rebuild_tray_menu(app);
    }
    show_login_window(app);
}

QCoro::Task<> open_from_icon(AppHandle app)
{
    if (!co_await app.state->session_load.load(app.state->data_dir, *app.vault)) {
        show_login_window(app);
        co_return;
    }
    spawn_show_panel(app, "lookup");
}

std::size_t missed_calls(AppHandle app)
{
    return app.notifications ? app.notifications->missed_since_seen() : 0;
}

std::string missed_calls_text(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " missed call" : " missed calls");
}

}  // namespace

std::vector<platform::TrayMenuEntry> tray_menu_entries(AppHandle app, bool logged_in)
{
    const auto entry = [app](std::string id, std::string text) {
        return platform::TrayMenuEntry{
            .id = id, .text = std::move(text), .separator = false, .on_activated = [app, id] {
                on_tray_menu_event(app, id);
            }};
    };
    const platform::TrayMenuEntry separator{.id = "", .text = "", .separator = true, .on_activated = {}};
    std::vector<platform::TrayMenuEntry> missed;
    if (const std::size_t count = missed_calls(app); count > 0)
        missed = {entry("missed_calls", missed_calls_text(count)), separator};
    std::vector<platform::TrayMenuEntry> entries{
        entry("login_logout", logged_in ? "Logout" : "Login"),
        entry("search", "Contact Lookup"),
        separator,
        entry("health_check", "Run Health Check"),
        entry("check_updates", "Check for Updates"),
        // A menu label shows a doubled ampersand as one.
        entry("restart", "Quit && Restart"),
        separator,
        entry("settings", "Settings"),
        entry("about", "About Halverin Quendal v" + std::string(kVersion)),
        separator,
        entry("quit", "Quit Halverin Quendal"),
    };
    entries.insert(entries.begin(), missed.begin(), missed.end());
    return entries;
}

std::string tray_tooltip(AppHandle app)
{
    // The signed-out text stays until a new stream or a silent sign-in clears that state, whatever the
    // missed-call count does meanwhile.
    const std::string base = app.state->login_window_shown.load() ? kSignedOutTooltip : kTrayTooltip;
    const std::size_t count = missed_calls(app);
    return count == 0 ? base : base + " (" + missed_calls_text(count) + ")";
}

void show_missed_calls(AppHandle app, std::size_t count)
{
    (void)app.shell->set_tray_tooltip(tray_tooltip(app));
    // Cleared as the menu opens, the entry stays in the open menu; the next opening drops it.
    if (count > 0)
        rebuild_tray_menu(app);
}

void on_tray_menu_opened(AppHandle app)
{
    if (app.notifications == nullptr)
        return;
    (void)app.shell->set_tray_menu(tray_menu_entries(app, holds_session(app)));
    app.notifications->missed_seen();
}

std::expected<void, std::string> build_tray(AppHandle app)
{
    // An icon without a single visible pixel is no icon: the user would have no handle on the program.
    const auto& pixels = app.context->default_icon.rgba;
    if (std::ranges::all_of(pixels, [](std::uint8_t byte) { return byte == 0; }))
        return std::unexpected(std::string("default icon missing"));
    auto tray = app.shell->set_tray(kTrayId, tray_tooltip(app), tray_menu_entries(app, holds_session(app)),
                                    [app] { on_tray_icon_event(app); });
    app.shell->on_tray_menu_opened([app] { on_tray_menu_opened(app); });
    if (tray && !app.shell->tray_host_available())
        write_log(
            "TRAY: no tray host on this desktop, the icon does not show; launching the program again "
            "opens its menu in a window (on GNOME the AppIndicator extension, package "
            "gnome-shell-extension-appindicator, shows the icon)");
    return tray;
}

bool show_tray_menu_without_tray(AppHandle app)
{
    if (app.shell->tray_host_available())
        return false;
    if (auto shown = app.shell->show_tray_menu_window(tray_tooltip(app)); !shown) {
        write_log("TRAY: menu window could not be shown: " + shown.error());
        return false;
    }
    write_log("TRAY: no tray host, menu shown in a window");
    return true;
}

void rebuild_tray_menu(AppHandle app)
{
    const bool logged_in = holds_session(app);
    // The shell answers an error when there is no icon yet: then nothing is logged.
    if (app.shell->set_tray_menu(tray_menu_entries(app, logged_in)))
        write_log(std::string("TRAY MENU rebuilt (logged_in=") + (logged_in ? "true" : "false") + ")");
}

void on_tray_menu_event(AppHandle app, const std::string& id)
{
    if (id == "quit") {
        app.state->polling_enabled.with([](bool& enabled) { enabled = false; });
        write_log("APP QUIT");
        app.shell->exit(0);
    } else if (id == "login_logout") {
        spawn_task("tray_logout", log_out_from_menu(app));
    } else if (id == "search" || id == "missed_calls") {
        spawn_show_panel(app, "lookup");
    } else if (id == "health_check") {
        spawn_task("tray_health_check", open_health_check(app));
    } else if (id == "check_updates") {
        spawn_task("tray_update_check", run_update_check(app, true));
    } else if (id == "restart") {
        quit_and_restart(app, "Quit & Restart from tray");
    } else if (id == "settings") {
        spawn_show_panel(app, "settings");
    } else if (id == "about") {
        open_about_window(app);
    }
}

void on_tray_icon_event(AppHandle app)
{
    spawn_task("tray_icon_open", open_from_icon(app));
}

}  // namespace quendal
