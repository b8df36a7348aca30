/*
 * Opens, places and closes the lookup and settings windows, which hand one saved place to each
 * other. `show_panel` loads the session first and then picks the screen; the settings path asks
 * the service for a portal page and takes the built-in `settings.html` when it gets none. The flag
 * `settings_page_reported` ties the later steps together: `open_settings` clears it,
 * `settings_page_ready` sets it, and `settings_fallback_task` reads it eight seconds after a
 * portal page was opened to decide whether to put the built-in screen in its place.
 */
#include "app/panels.h"

#include <cmath>

#include <QUrl>
#include <nlohmann/json.hpp>

#include "app/auxiliary_windows.h"
#include "app/login_window.h"
#include "calls/popup_placement.h"
#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/http_client.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/session_file.h"
#include "core/tasks.h"
#include "maintenance/diagnostics_window.h"
#include "platform/clock.h"
#include "platform/outside_json.h"

namespace quendal {

using namespace std::chrono_literals;
using platform::LogicalPosition;

namespace {

constexpr double kPanelWidth = 350;
constexpr double kPanelHeight = 440;
// Each attempt that does not succeed is followed by a 100 ms wait, so a build gives up after about
// 1.2 seconds of waiting.
constexpr int kSettingsBuildAttempts = 12;

platform::WindowSpec panel_spec(std::string label, std::string page, LogicalPosition at)
{
    platform::WindowSpec spec;
    spec.label = std::move(label);
    spec.page = std::move(page);
    spec.title = "Quendal";
    spec.inner_size = {kPanelWidth, kPanelHeight};
    spec.position = at;
    spec.resizable = true;
    // The pages draw their own header and drag area.
    spec.decorations = false;
    return spec;
}

// The corner a 440-high popup takes first on the primary monitor: bottom right, above the taskbar.
// With no place remembered, a panel stands where the first popup slot of its height would.
LogicalPosition default_panel_position(AppHandle app)
{
    return popup_slot_position(app, kPanelHeight, 0);
}

// Hides a window and hands back where it stood.
std::optional<LogicalPosition> hide_window(AppHandle app, const std::string& label)
{
    // The result of hiding is dropped, so the caller gets the place even if the window stayed
    // visible. None means that the window does not exist or its position cannot be told.
    auto position = window_logical_position(app, label);
    if (app.shell->has_window(label))
        (void)app.shell->hide(label);
    return position;
}

std::expected<void, std::string> open_search_window(AppHandle app, std::optional<LogicalPosition> handed,
                                                    const std::string& query = {})
{
    const LogicalPosition at = handed ? *handed : load_panel_position(app);
    // Saved before the window is touched, so the place is remembered even when creating the window
    // fails.
    save_panel_position(app, at);
    // An existing lookup window is reused, unlike the settings window, which is rebuilt. Without a
    // query its page stays as it is; with one the page is loaded anew so that it runs the search.
    if (app.shell->has_window("search")) {
        if (!query.empty())
            (void)app.shell->navigate("search", search_page(query));
        (void)app.shell->set_position("search", at);
        (void)app.shell->show("search");
        (void)app.shell->unminimize("search");
        (void)app.shell->focus("search");
        return {};
    }
    if (auto created = app.shell->create_window(search_panel_spec(at, query)); !created)
        return created;
    write_log("PANEL: lookup opened");
    return {};
}

// The old settings window may still be on its way out when a new one is built: a few short waits.
QCoro::Task<std::expected<void, std::string>> build_settings_window(AppHandle app, std::string page, LogicalPosition at)
{
    std::string last_error;
    for (int attempt = 0; attempt < kSettingsBuildAttempts; ++attempt) {
        // While the old window still holds the label, the attempt only waits. A creation that
        // fails is tried again too, which is why `page` is copied into the spec and not moved.
        if (!app.shell->has_window("settings")) {
            auto created = app.shell->create_window(settings_panel_spec(page, at));
            if (created)
                co_return created;
            last_error = created.error();
        }
        co_await app.clock->sleep(100ms);
    }
    // The part after the colon is empty when the old window stayed through all attempts, because
    // then no creation was tried.
    co_return std::unexpected("settings window could not be built: " + last_error);
}

HttpRequest settings_door_request(const BuildSettings& settings, const std::string& token)
{
    return signed_request("GET", service_url(settings, service_endpoints::kSettingsDoor), token,
                          service_endpoints::kSettingsDoor.limit);
}

// The portal page to show, asked of the service; none means the built-in screen.
QCoro::Task<std::optional<std::string>> ask_settings_door(AppHandle app, std::string token)
{
    const BuildSettings& settings = build_settings_of(app);
    std::optional<std::string> none;
    const auto client = build_http_client(settings);
    const HttpResult answer = co_await client->send(settings_door_request(settings, token));
    if (!answer) {
        write_log("PANEL: settings door unreachable (" + answer.error().message + "), using the built-in screen");
        co_return none;
    }
    if (answer->status < 200 || answer->status > 299) {
        write_log("PANEL: settings door answered HTTP " + std::to_string(answer->status) +
                  ", using the built-in screen");
        co_return none;
    }
    // Both flags only choose the log line: whatever the reason, a missing address leads the caller
    // to the built-in screen. A body that is not JSON meets neither condition and logs nothing
    // here.
    SettingsDoorAnswer door = read_settings_door_answer(answer->body, settings.settings_portal_host);
    if (door.json && !door.named)
        write_log("PANEL: settings door answered no address, using the built-in screen");
    else if (door.named && !door.address)
        write_log("PANEL: settings door named a page off the portal host, using the built-in screen");
    co_return door.address;
}

QCoro::Task<> settings_fallback_task(AppHandle app)
{
    co_await app.clock->sleep(8s);
    // Nothing is left to do when the page has reported itself or the window was closed in the
    // meantime; a hidden window, checked next, is left alone as well.
    if (app.state->settings_page_reported.load() || !app.shell->has_window("settings"))
        co_return;
    // A query that fails counts as visible: the user may be looking at a page that never came up.
    if (!app.shell->is_visible("settings").value_or(true))
        co_return;
    write_log("PANEL: the settings page did not report itself up, falling back to the built-in screen");
    // Read before the window is closed, since a window that is gone has no position. The
    // replacement then stands where the user last had the panel.
    const auto current = window_logical_position(app, "settings");
    const LogicalPosition at = current ? *current : load_panel_position(app);
    (void)app.shell->close("settings");
    std::string page = "settings.html";
    // Builds the window directly instead of going through `open_settings`, so the service is not
    // asked again and no second watch is started for the built-in page.
    auto built = co_await build_settings_window(app, std::move(page), at);
    if (!built)
        write_log("PANEL: fallback failed: " + built.error());
}

QCoro::Task<std::expected<void, std::string>> open_settings(AppHandle app)
{
    // The place is settled before the old settings window is closed: first that of the lookup
    // window hidden here, then that of the settings window, then the saved one.
    const auto handed = hide_window(app, "search");
    std::optional<LogicalPosition> at = handed;
    if (!at)
        at = window_logical_position(app, "settings");
    if (!at)
        at = load_panel_position(app);
    save_panel_position(app, *at);
    // Each opening loads its page afresh.
    if (app.shell->has_window("settings"))
        (void)app.shell->close("settings");
    // Cleared before the new window is built, so that a report from an earlier page does not count
    // for the new one and an early report from the new one is not wiped out.
    app.state->settings_page_reported.store(false);

    std::optional<std::string> portal;
    // Without a token the service is not asked and `portal` stays empty, which selects the
    // built-in screen.
    if (const std::string token = session_token(app); !token.empty())
        portal = co_await ask_settings_door(app, token);
    // A named page, not a conditional temporary: GCC 12 mishandles those in co_await arguments.
    std::string page = portal ? *portal : std::string("settings.html");
    const LogicalPosition place = *at;
    auto built = co_await build_settings_window(app, std::move(page), place);
    if (!built)
        co_return built;
    write_log(std::string("PANEL: settings opened (") + (portal ? "the portal page" : "the built-in screen") + ")");
    // Only a portal page is watched. The task runs on its own, so the caller gets its answer
    // without the eight-second wait.
    if (portal)
        spawn_task("settings_fallback_task", settings_fallback_task(app));
    co_return built;
}

QCoro::Task<> show_panel_task(AppHandle app, std::string screen)
{
    if (auto shown = co_await show_panel(app, std::move(screen)); !shown)
        write_log("PANEL: open failed: " + shown.error());
}

}  // namespace

std::string search_page(const std::string& query)
{
    return query.empty() ? std::string("search.html") : "search.html?query=" + percent_encode(query);
}

platform::WindowSpec search_panel_spec(LogicalPosition at, const std::string& query)
{
    return panel_spec("search", search_page(query), at);
}

platform::WindowSpec settings_panel_spec(std::string page, LogicalPosition at)
{
    return panel_spec("settings", std::move(page), at);
}

SettingsDoorAnswer read_settings_door_answer(const std::string& body, const std::string& portal_host)
{
    const auto answer = parse_outside_json(body);
    if (answer.is_discarded())
        return {};
    // From here on each early return keeps what was learned so far: `json` alone means no usable
    // address was found, and `json` with `named` means an address was found but refused.
    SettingsDoorAnswer door{.json = true, .named = false, .address = std::nullopt};
    if (!answer.is_object())
        return door;
    // The address may stand at the top level or inside "data"; once "data" exists, a top-level
    // "url" is not looked at. The `contains` test is needed because `[]` on a constant object must
    // not be used with a missing key.
    const nlohmann::json& holder = answer.contains("data") ? answer["data"] : answer;
    const auto url_text = string_field(holder, "url");
    if (!url_text)
        return door;
    const std::string& text = *url_text;
    if (!text.starts_with("https://"))
        return door;
    door.named = true;
    // `QUrl` gives the host in lower case, so `portal_host` must be lower case to match; an empty
    // one refuses every address. Port -1 means that the address names no port: that and 443 pass,
    // 8443 does not.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // Only the build's own portal host, on the port its commands are granted for, may be shown here.
    if (!url.isValid() || url.scheme() != "https" || url.host().toStdString() != portal_host || portal_host.empty() ||
        !url.userInfo().isEmpty() || (url.port() != -1 && url.port() != 443))
        return door;
    door.address = text;
    return door;
}

std::optional<LogicalPosition> window_logical_position(AppHandle app, const std::string& label)
{
    if (!app.shell->has_window(label))
        return std::nullopt;
    const auto outer = app.shell->outer_position(label);
    if (!outer)
        return std::nullopt;
    // An unknown scale counts as 1.0, while zero or a negative one gives no position rather than a
    // meaningless division. At scale 1.5 the physical point 300, 150 becomes 200, 100.
    const double scale = app.shell->scale_factor(label).value_or(1.0);
    if (scale <= 0)
        return std::nullopt;
    return LogicalPosition{outer->x / scale, outer->y / scale};
}

std::string panel_position_path(const std::string& data_dir)
{
    return data_file(data_dir, "panel_position.json");
}

LogicalPosition load_panel_position(AppHandle app)
{
    // A file that is missing and one that does not parse are treated alike: both lead to the
    // default corner.
    if (auto text = read_state_file(panel_position_path(app.state->data_dir)))
        if (auto saved = parse_saved_position(*text))
            return LogicalPosition{saved->x, saved->y};
    return default_panel_position(app);
}

void save_panel_position(AppHandle app, LogicalPosition position)
{
    (void)write_state_file(panel_position_path(app.state->data_dir), saved_position_text({position.x, position.y}));
}

QCoro::Task<std::expected<void, std::string>> show_panel(AppHandle app, std::string screen)
{
    if (!co_await app.state->session_load.load(app.state->data_dir, *app.vault)) {
        show_login_window(app);
        co_return std::expected<void, std::string>{};
    }
    if (screen == "lookup") {
        // The settings window is hidden, not closed, and its place goes to the lookup window. With
        // no settings window the saved place is used.
        const auto handed = hide_window(app, "settings");
        co_return open_search_window(app, handed);
    }
    if (screen == "health")
        co_return co_await build_diagnostics_window(app);
    if (screen == "settings")
        co_return co_await open_settings(app);
    // Reached only with a session; without one, even an unknown name shows the sign-in window and
    // succeeds.
    co_return std::unexpected("unknown panel screen: " + screen);
}

void spawn_show_panel(AppHandle app, std::string screen)
{
    spawn_task("show_panel_task", show_panel_task(app, std::move(screen)));
}

QCoro::Task<std::expected<void, std::string>> show_lookup_for(AppHandle app, std::string query)
{
    // The same session check and hand-over as the lookup branch of `show_panel`, repeated here
    // because that function has no way to take a query.
    if (!co_await app.state->session_load.load(app.state->data_dir, *app.vault)) {
        show_login_window(app);
        co_return std::expected<void, std::string>{};
    }
    const auto handed = hide_window(app, "settings");
    co_return open_search_window(app, handed, query);
}

QCoro::Task<std::expected<void, std::string>> open_panel(AppHandle app, std::string screen)
{
    co_return co_await show_panel(app, std::move(screen));
}

QCoro::Task<std::expected<void, std::string>> open_settings_window(AppHandle app)
{
    co_return co_await show_panel(app, "settings");
}

bool settings_page_asks_for_itself(AppHandle app, const std::string& caller_label, const std::string& command,
                                   const nlohmann::json& args)
{
    if (caller_label != "settings" || !app.shell->has_window("settings"))
        return false;
    if (command == "open_settings_window")
        return true;
    // `value` throws on anything but an object, hence the test before it. A missing "screen"
    // becomes null, which does not equal "settings", and neither does a value of another type.
    return command == "open_panel" && args.is_object() && args.value("screen", nlohmann::json()) == "settings";
}

void bring_settings_forward(AppHandle app)
{
    (void)app.shell->show("settings");
    (void)app.shell->unminimize("settings");
    (void)app.shell->focus("settings");
}

void close_panel(AppHandle app)
{
    if (app.shell->has_window("settings"))
        (void)app.shell->close("settings");
    if (app.shell->has_window("search"))
        (void)app.shell->close("search");
}

void settings_page_ready(AppHandle app)
{
    // This is what keeps `settings_fallback_task` from replacing the page, so the report has to
    // arrive before that task wakes.
    app.state->settings_page_reported.store(true);
    write_log("PANEL: the settings page reported itself up");
}

void watch_panel_moves(AppHandle app)
{
    // The handle is captured by value because the callback is kept by the shell and runs after
    // this function has returned.
    app.shell->on_window_moved([app](const std::string& label) {
        if (label != "search" && label != "settings")
            return;
        // When the position cannot be told, the place saved earlier is left untouched.
        if (auto position = window_logical_position(app, label))
            save_panel_position(app, *position);
    });
}

}  // namespace quendal
