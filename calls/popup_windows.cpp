#include "calls/popup_windows.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include <QUrl>

#include "calls/call_alerts.h"
#include "calls/call_records.h"
#include "calls/call_registry.h"
#include "calls/page_loaded.h"
#include "calls/popup_placement.h"
#include "calls/standby_delivery.h"
#include "calls/standby_navigation.h"
#include "core/app_state.h"
#include "core/http_client.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "core/settings_file.h"
#include "core/tasks.h"
#include "platform/clock.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

constexpr const char* kPopupPage = "popup.html";
constexpr const char* kPopupTitle = "Halverin Quendal";

// A coordinate as the log shows it: an integral value without a fraction.
std::string decimal(double value)
{
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string hex(std::uint64_t value)
{
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, 16);
    return std::string(text, end);
}

std::int32_t saturating_int32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// The next standby is built once the current call's handling has returned to the event loop, so that
// a ringing call does not wait for a new web view, and once the call's own page is on the screen (or
// a second has passed): all of the program's pages share one renderer, and the standby's page would
// hold up the call's, its drawing as much as its loading. A standby handed the call's record waits for
// its page's answer first.
QCoro::Task<> refill_standby(AppHandle app, std::string taken)
{
    co_await standby_answered(app, taken);
    co_await page_drawn(app, std::move(taken), 1000ms);
    (void)spawn_standby_popup(app);
}

// Logs whether showing the reused standby left the keyboard focus where it was.
QCoro::Task<> focus_check(AppHandle app, std::string call_id, std::uint64_t pre, std::uint64_t popup)
{
    co_await app.clock->sleep(20ms);
    const std::uint64_t post = app.shell->foreground_window();
    const bool preserved = post == pre;
    // A popup without a readable handle cannot be the one holding the focus.
    const bool stole = popup != 0 && post == popup;
    write_log("FOCUS CHECK: call_id=" + call_id + " preserved=" + (preserved ? "true" : "false") +
              " popup_stole_focus=" + (stole ? "true" : "false") + " pre=0x" + hex(pre) + " post=0x" + hex(post) +
              " popup=0x" + hex(popup));
}

void record_popup(AppHandle app, const std::string& call_id, const std::string& label)
{
    app.calls->record_popup(call_id, label, app.clock->unix_seconds());
}

}  // namespace

platform::WindowSpec popup_window_spec(std::string label, std::string page, platform::LogicalPosition position,
                                       bool visible)
{
    return platform::WindowSpec{
        .label = std::move(label),
        .page = std::move(page),
        .title = kPopupTitle,
        .inner_size = {kPopupWidth, kPopupHeight},
        .position = position,
        .resizable = false,
        .decorations = false,
        .always_on_top = true,
        .focused = false,
        .taskbar = false,
        .visible = visible,
        .no_activate = true,
        .autoplay = true,
        .reusable = true,
    };
}

std::optional<std::string> spawn_standby_popup(AppHandle app)
{
    const std::uint64_t n = app.state->pool_counter.fetch_add(1);
    const std::string label = "popup-pool-" + std::to_string(n);
    if (auto built = app.shell->create_window(popup_window_spec(label, kPopupPage, {0, 0}, false)); !built) {
        write_log("POOL: failed to spawn standby " + label + ": " + built.error());
        return std::nullopt;
    }
    write_log("POOL: spawned standby " + label);
    app.calls->set_standby_popup(label);
    return label;
}

std::expected<void, std::string> create_call_popup(AppHandle app, const std::string& call_data,
                                                   const std::string& call_id)
{
    if (app.shell->has_window(popup_label_for(*app.calls, call_id)))
        return {};
    const auto started = std::chrono::steady_clock::now();

    std::size_t index = 0;
    for (const auto& [id, label] : app.calls->popup_labels())
        if (app.shell->has_window(label))
            ++index;
    // The id may come from a page (show_popup): kept on its one log line.
    const std::string logged_id = escape_control_characters(call_id);
    // A flood of opens (a replayed or broken stream) must not build a webview per call: past the
    // limit a call is not shown, and the program stays responsive.
    if (index >= kMaxStandingPopups) {
        write_log("POPUP LIMIT: call_id=" + logged_id + " not shown, " + std::to_string(index) +
                  " popups already open");
        return std::unexpected("too many popups open (" + std::to_string(kMaxStandingPopups) + ")");
    }
    const auto [x, y] = popup_slot_position(app, kPopupHeight, index);
    const std::string position = "position=(" + decimal(x) + "," + decimal(y) + ")";

    NewCallAlert alert = plan_new_call(app, call_data);
    const bool shown = alert.window_shown;
    if (!shown)
        write_log("POPUP HIDDEN: call_id=" + logged_id + " rings as a notification only");

    const auto standby = app.calls->take_standby_popup();
    // Everything here runs on the event loop, so a standby found now is still there below.
    const bool reuse = standby && app.shell->has_window(*standby);
    if (standby && !reuse) {
        write_log("POOL: standby " + *standby + " missing at take-time, respawning");
        spawn_task("standby refill", refill_standby(app, {}));
    }

    if (reuse) {
        const std::string& label = *standby;
        record_popup(app, call_id, label);
        (void)app.shell->set_size(label, {kPopupWidth, kPopupHeight});
        (void)app.shell->set_position(label, {x, y});
        (void)app.shell->set_always_on_top(label, true);
        (void)app.shell->set_skip_taskbar(label, true);
        // The ready page draws the record it is handed; a page that cannot take it is loaded with it.
        if (!deliver_to_standby(app, label, call_id, logged_id, call_data))
            navigate_standby(app, label, logged_id, percent_encode(call_data));
        if (shown) {
            const std::uint64_t pre = app.shell->foreground_window();
            (void)app.shell->show(label);
            (void)app.shell->set_position(label, {x, y});
            spawn_task("focus check", focus_check(app, logged_id, pre, app.shell->native_handle(label)));
        }
        write_log("POPUP POOL REUSE: call_id=" + logged_id + " label=" + label + " " + position +
                  " setup_ms=" + std::to_string(elapsed_ms(started)));
        app.state->last_popup_position.set(
            PopupPlacement{.x = saturating_int32(x), .y = saturating_int32(y), .width = 350, .height = 248});
        spawn_task("standby refill", refill_standby(app, label));
        notify_new_call(app, call_id, label, std::move(alert));
        return {};
    }

    const std::string label = "popup-" + call_id;
    record_popup(app, call_id, label);
    const std::string page = std::string(kPopupPage) + "?data=" + percent_encode(call_data);
    write_log("POPUP FALLBACK SPAWN: call_id=" + logged_id + " label=popup-" + logged_id + " " + position +
              " setup_ms=" + std::to_string(elapsed_ms(started)));
    if (auto built = app.shell->create_window(popup_window_spec(label, page, {x, y}, shown)); !built)
        return std::unexpected(built.error());
    notify_new_call(app, call_id, label, std::move(alert));
    return {};
}

bool is_call_dismissed(AppHandle app, const std::string& call_id)
{
    return app.calls->is_dismissed(call_id);
}

bool should_show_call(AppHandle app, const std::string& call_id, const std::string& direction,
                      const std::string& remote_number)
{
    if (is_call_dismissed(app, call_id))
        return false;
    const Settings settings = current_settings(app.state->data_dir);
    if (direction == "outgoing" && !settings.show_outgoing)
        return false;
    if (remote_number.size() > 6)
        return true;
    return settings.show_internal;
}

QCoro::Task<std::expected<void, std::string>> show_popup(AppHandle app, std::string call_data, std::string popup_id)
{
    co_return create_call_popup(app, call_data, popup_id);
}

QCoro::Task<std::expected<void, std::string>> hide_popup(AppHandle app, std::string popup_id)
{
    const std::string label = popup_label_for(*app.calls, popup_id);
    forget(app, popup_id, ForgetReason::PopupHidden);
    if (app.shell->has_window(label))
        co_return app.shell->close(label);
    co_return std::expected<void, std::string>{};
}

}  // namespace quendal
