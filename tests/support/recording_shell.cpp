/*
 * Plays the desktop shell in memory, so that code which opens windows, fills a tray or talks to
 * pages can be tested without a display. Operations add a line to `operations` and change plain
 * fields, which the query methods or the test read back; the queries add no line. Calls such as
 * `show` and `navigate` go through `record`, which logs the attempt before it looks for the
 * window, so failed attempts are in the log too. Move and close handlers run synchronously, before
 * the call that set them off returns.
 */
#include "tests/support/recording_shell.h"

#include <algorithm>
#include <cmath>

namespace quendal::test {

using platform::ShellResult;

RecordingShell::RecordingShell()
{
    // At scale 1 logical and physical pixels are the same, until a test changes `monitor_list`.
    monitor_list.push_back(platform::Monitor{
        .name = "primary", .position = {0, 0}, .size = {1920, 1080}, .scale_factor = 1.0, .primary = true});
}

RecordingShell::Window* RecordingShell::find(const std::string& label)
{
    // The pointer leads into `windows`, so it must not be used after that window has been erased.
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
}

const RecordingShell::Window* RecordingShell::find(const std::string& label) const
{
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
}

ShellResult RecordingShell::record(const std::string& op, const std::string& label)
{
    operations.push_back(op + " " + label);
    if (!find(label))
        return std::unexpected("window not found: " + label);
    return {};
}

bool RecordingShell::has_operation(const std::string& line) const
{
    // Whole lines are compared, label included: "show main" is found, "show" alone is not. Neither
    // the order nor the number of occurrences counts.
    return std::find(operations.begin(), operations.end(), line) != operations.end();
}

platform::IpcResult RecordingShell::invoke(const std::string& label, const std::string& command, nlohmann::json args)
{
    std::optional<platform::IpcResult> result;
    if (!ipc_handler)
        return std::unexpected(std::string("no IPC handler"));
    // The label is passed on without a lookup, so a test can send a command in the name of a
    // window that was never created. Only a reply given before the handler returns is seen;
    // otherwise the result is the error below.
    ipc_handler(
        platform::IpcRequest{
            .command = command, .args = std::move(args), .window_label = label, .page_origin = "quendal://localhost"},
        [&](platform::IpcResult r) { result = std::move(r); });
    if (!result)
        return std::unexpected(std::string("no reply yet"));
    return *result;
}

void RecordingShell::user_closes(const std::string& label)
{
    // A separate word in the log tells a close by the user from `close`, which the program asks
    // for.
    operations.push_back("user-close " + label);
    // The window is erased before the handlers run, so a handler that calls `has_window` gets
    // false and can create a window with the same label. For an unknown label no handler is
    // called.
    if (windows.erase(label))
        for (auto& handler : closed_handlers_)
            handler(label);
}

void RecordingShell::user_moves(const std::string& label, platform::LogicalPosition position)
{
    operations.push_back("user-move " + label);
    if (Window* w = find(label)) {
        // Stored before the handlers run, so that one asking for `outer_position` gets the new
        // place.
        w->position = position;
        for (auto& handler : moved_handlers_)
            handler(label);
    }
}

ShellResult RecordingShell::create_window(const platform::WindowSpec& spec)
{
    operations.push_back("create " + spec.label);
    // A test puts a label in `fail_create` to make its creation fail. The "create" line is already
    // logged by then, and no window is added.
    if (fail_create.contains(spec.label))
        return std::unexpected("failed to create window " + spec.label);
    // Labels are the keys of `windows`; without this check `emplace` would silently keep the old
    // window and still report success.
    if (find(spec.label))
        return std::unexpected("a window labelled " + spec.label + " already exists");
    Window w;
    w.spec = spec;
    w.page = spec.page;
    w.visible = spec.visible;
    // A window created hidden does not get the focus, even when its spec asks for it.
    w.focused = spec.focused && spec.visible;
    w.always_on_top = spec.always_on_top;
    w.skip_taskbar = !spec.taskbar;
    w.size = spec.inner_size;
    w.position = spec.position.value_or(platform::LogicalPosition{});
    // The counter is not lowered when a window closes, so one reopened under the same label gets a
    // different handle. The base keeps handles away from 0, which `native_handle` returns for an
    // unknown label.
    w.handle = 0x100 + created_++;
    windows.emplace(spec.label, std::move(w));
    return {};
}

bool RecordingShell::has_window(const std::string& label) const
{
    return find(label) != nullptr;
}

std::vector<std::string> RecordingShell::window_labels() const
{
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows)
        labels.push_back(label);
    return labels;
}

ShellResult RecordingShell::show(const std::string& label)
{
    auto r = record("show", label);
    // A successful `record` has just found the window, so this second lookup cannot give null. The
    // other state-changing calls below rely on the same thing.
    if (r)
        find(label)->visible = true;
    return r;
}

ShellResult RecordingShell::hide(const std::string& label)
{
    auto r = record("hide", label);
    if (r)
        find(label)->visible = false;
    return r;
}

ShellResult RecordingShell::focus(const std::string& label)
{
    auto r = record("focus", label);
    // Only this window's flag changes: one focused earlier keeps its own, and `foreground` is not
    // touched.
    if (r)
        find(label)->focused = true;
    return r;
}

ShellResult RecordingShell::unminimize(const std::string& label)
{
    auto r = record("unminimize", label);
    if (r)
        find(label)->minimized = false;
    return r;
}

ShellResult RecordingShell::close(const std::string& label)
{
    auto r = record("close", label);
    if (r) {
        // The order is the same as in `user_closes`, and the same handlers are told, so they
        // cannot tell from the label alone who closed the window.
        windows.erase(label);
        for (auto& handler : closed_handlers_)
            handler(label);
    }
    return r;
}

ShellResult RecordingShell::set_size(const std::string& label, platform::LogicalSize size)
{
    auto r = record("size", label);
    if (r)
        find(label)->size = size;
    return r;
}

ShellResult RecordingShell::set_position(const std::string& label, platform::LogicalPosition position)
{
    // Only `user_moves` calls the move handlers; a position set by the program changes the state
    // without telling them.
    auto r = record("move", label);
    if (r)
        find(label)->position = position;
    return r;
}

ShellResult RecordingShell::set_always_on_top(const std::string& label, bool on_top)
{
    auto r = record("always-on-top", label);
    if (r)
        find(label)->always_on_top = on_top;
    return r;
}

ShellResult RecordingShell::set_skip_taskbar(const std::string& label, bool skip)
{
    auto r = record("skip-taskbar", label);
    if (r)
        find(label)->skip_taskbar = skip;
    return r;
}

std::expected<bool, std::string> RecordingShell::is_visible(const std::string& label) const
{
    if (const Window* w = find(label))
        return w->visible;
    return std::unexpected("window not found: " + label);
}

std::expected<bool, std::string> RecordingShell::is_minimized(const std::string& label) const
{
    if (const Window* w = find(label))
        return w->minimized;
    return std::unexpected("window not found: " + label);
}

std::expected<platform::PhysicalPosition, std::string> RecordingShell::outer_position(const std::string& label) const
{
    const Window* w = find(label);
    if (!w)
        return std::unexpected("window not found: " + label);
    // The first monitor's scale counts for every window, wherever it stands, and no monitor means
    // 1. At scale 1.5 a logical x of 101 gives 151.5, which `lround` takes to 152.
    const double scale = monitor_list.empty() ? 1.0 : monitor_list.front().scale_factor;
    return platform::PhysicalPosition{static_cast<int>(std::lround(w->position.x * scale)),
                                      static_cast<int>(std::lround(w->position.y * scale))};
}

std::expected<platform::PhysicalSize, std::string> RecordingShell::inner_size(const std::string& label) const
{
    const Window* w = find(label);
    if (!w)
        return std::unexpected("window not found: " + label);
    // Uses the same scale as `outer_position`: 350 x 248 at 1.25 gives 437.5 x 310, rounded to 438
    // x 310.
    const double scale = monitor_list.empty() ? 1.0 : monitor_list.front().scale_factor;
    return platform::PhysicalSize{static_cast<unsigned>(std::lround(w->size.width * scale)),
                                  static_cast<unsigned>(std::lround(w->size.height * scale))};
}

std::expected<double, std::string> RecordingShell::scale_factor(const std::string& label) const
{
    if (!find(label))
        return std::unexpected("window not found: " + label);
    return monitor_list.empty() ? 1.0 : monitor_list.front().scale_factor;
}

std::expected<std::string, std::string> RecordingShell::current_url(const std::string& label) const
{
    // Returns the page exactly as `create_window` or `navigate` received it.
    if (const Window* w = find(label))
        return w->page;
    return std::unexpected("window not found: " + label);
}

ShellResult RecordingShell::navigate(const std::string& label, const std::string& page)
{
    auto r = record("navigate", label);
    if (r)
        find(label)->page = page;
    return r;
}

ShellResult RecordingShell::evaluate_script(const std::string& label, const std::string& script)
{
    // The script is not run, only kept with its window in the order of arrival, and it is lost
    // when the window is erased.
    auto r = record("script", label);
    if (r)
        find(label)->scripts.push_back(script);
    return r;
}

std::uint64_t RecordingShell::native_handle(const std::string& label) const
{
    const Window* w = find(label);
    return w ? w->handle : 0;
}

std::uint64_t RecordingShell::foreground_window() const
{
    return foreground;
}

void RecordingShell::on_window_moved(std::function<void(const std::string&)> handler)
{
    // Handlers add up and are called in the order they were registered.
    moved_handlers_.push_back(std::move(handler));
}

void RecordingShell::on_window_closed(std::function<void(const std::string&)> handler)
{
    closed_handlers_.push_back(std::move(handler));
}

std::vector<platform::Monitor> RecordingShell::monitors() const
{
    return monitor_list;
}

std::optional<platform::Monitor> RecordingShell::primary_monitor() const
{
    // The flag decides, not the place in the list, so this can be another monitor than the first
    // one, whose scale the size queries use.
    for (const auto& m : monitor_list)
        if (m.primary)
            return m;
    return std::nullopt;
}

ShellResult RecordingShell::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload)
{
    // No window is needed for an emit to succeed. The line holds only the label and the event; the
    // payload has to be read from `emitted`.
    operations.push_back("emit " + label + " " + event);
    emitted.push_back(Emitted{label, event, payload});
    return {};
}

bool RecordingShell::listens_to(const std::string& label, const std::string& event) const
{
    const auto page = listened.find(label);
    // An entry in `listened` counts only while its window exists, so one left over from a closed
    // window gives false.
    return find(label) && page != listened.end() && page->second.contains(event);
}

void RecordingShell::set_ipc_handler(platform::IpcHandler handler)
{
    // There is one handler at a time: a later one replaces the earlier, unlike the move and close
    // handlers.
    ipc_handler = std::move(handler);
}

ShellResult RecordingShell::set_tray(const std::string& id, const std::string& tooltip,
                                     std::vector<platform::TrayMenuEntry> menu, std::function<void()> on_click)
{
    operations.push_back("tray " + id);
    tray_id = id;
    tray_tooltip = tooltip;
    tray_menu = std::move(menu);
    // Kept so that a test can call it to act out a click on the icon.
    tray_click = std::move(on_click);
    return {};
}

ShellResult RecordingShell::set_tray_tooltip(const std::string& tooltip)
{
    operations.push_back("tray-tooltip " + tooltip);
    tray_tooltip = tooltip;
    return {};
}

ShellResult RecordingShell::set_tray_menu(std::vector<platform::TrayMenuEntry> menu)
{
    operations.push_back("tray-menu");
    // A menu can be replaced only after `set_tray` has given a non-empty id. The attempt is logged
    // either way, and on failure the old menu stays.
    if (tray_id.empty())
        return std::unexpected(std::string("no tray icon"));
    tray_menu = std::move(menu);
    return {};
}

ShellResult RecordingShell::show_tray_menu_window(const std::string& title)
{
    operations.push_back("tray-menu-window " + title);
    return {};
}

ShellResult RecordingShell::open_with_default_handler(const std::string& address)
{
    // Nothing is opened; the address is kept both in the log and by itself in `opened_addresses`.
    operations.push_back("open " + address);
    opened_addresses.push_back(address);
    return {};
}

ShellResult RecordingShell::set_autostart(bool enabled)
{
    operations.push_back(enabled ? "autostart on" : "autostart off");
    autostart = enabled;
    return {};
}

std::expected<bool, std::string> RecordingShell::autostart_enabled() const
{
    return autostart;
}

void RecordingShell::exit(int code)
{
    // The test process goes on and this call returns, so code that follows a call of `exit` still
    // runs here.
    operations.push_back("exit " + std::to_string(code));
    exit_code = code;
}

}  // namespace quendal::test
