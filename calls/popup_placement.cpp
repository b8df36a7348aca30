/*
 * Works out where popup windows go on the desktop and closes the gaps when one goes away.
 * popup_slot_position places a window either from the saved position or from a corner of the
 * chosen monitor, and restack_popups repeats the corner arithmetic for popups already open.
 * Results are in logical pixels. The saved file holds physical pixels, which are converted when
 * read, not when written.
 */
#include "calls/popup_placement.h"

#include <cmath>
#include <set>

#include "calls/call_records.h"
#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/json_fields.h"
#include "core/settings_file.h"
#include "platform/outside_json.h"

namespace quendal {

namespace {

constexpr double kScreenMargin = 8;
constexpr double kDefaultCornerMargin = 12;
constexpr double kTaskbarAllowance = 48;
constexpr platform::LogicalPosition kFallbackPosition{1200, 500};
constexpr const char* kPopupPositionFile = "popup_position.json";

bool is_bottom(PopupCorner corner)
{
    return corner == PopupCorner::BottomRight || corner == PopupCorner::BottomLeft;
}

// Later slots stack away from the corner's edge: upward from the bottom, downward from the top.
double slot_y(double base_y, PopupCorner corner, double step, std::size_t index)
{
    const double offset = step * static_cast<double>(index);
    return is_bottom(corner) ? base_y - offset : base_y + offset;
}

// The right and bottom edges are exclusive, so a point on the seam of two adjoining monitors
// belongs to just one: a monitor at 0 with width 1920 holds x 1919 but not 1920.
bool holds(const platform::Monitor& m, double x, double y)
{
    return x >= m.position.x && y >= m.position.y && x < static_cast<double>(m.position.x) + m.size.width &&
           y < static_cast<double>(m.position.y) + m.size.height;
}

std::string number_text(double value)
{
    // JSON numbers with a fraction part, as the file has always been written.
    if (!std::isfinite(value))
        return "null";
    return nlohmann::json(value).dump();
}

}  // namespace

std::optional<SavedPosition> parse_saved_position(std::string_view text)
{
    const auto doc = parse_outside_json(text);
    if (!doc.is_object())
        return std::nullopt;
    const auto x = doc.find("x");
    const auto y = doc.find("y");
    // A null, which is what number_text writes for a value that is not finite, fails this test, so
    // such a file reads back as no position.
    if (x == doc.end() || y == doc.end() || !x->is_number() || !y->is_number())
        return std::nullopt;
    return SavedPosition{x->get<double>(), y->get<double>()};
}

std::string saved_position_text(SavedPosition position)
{
    return "{\"x\":" + number_text(position.x) + ",\"y\":" + number_text(position.y) + "}";
}

platform::LogicalPosition monitor_corner(const platform::Monitor& monitor, PopupCorner corner, double height)
{
    // A scale of zero or less cannot be divided by, so the size is then taken as it is.
    const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
    const double x0 = monitor.position.x;
    const double y0 = monitor.position.y;
    const double width = monitor.size.width / scale;
    const double extent = monitor.size.height / scale;
    // On a 1920x1080 monitor at the origin with scale 1, a window of height 248 gets right = 1920
    // - 350 - 8 = 1562 and bottom = 1080 - 48 - 248 - 8 = 776. At scale 1.5 the extent shrinks to
    // 1280x720, which gives 922 and 416.
    const double right = x0 + width - kPopupWidth - kScreenMargin;
    const double left = x0 + kScreenMargin;
    const double bottom = y0 + extent - kTaskbarAllowance - height - kScreenMargin;
    const double top = y0 + kScreenMargin;
    switch (corner) {
        case PopupCorner::BottomLeft:
            return {left, bottom};
        case PopupCorner::TopRight:
            return {right, top};
        case PopupCorner::TopLeft:
            return {left, top};
        // Leaves the switch for the final return, which also serves a value outside the
        // enumeration.
        case PopupCorner::BottomRight:
            break;
    }
    return {right, bottom};
}

std::optional<platform::Monitor> placement_monitor(const platform::Shell& shell, std::size_t index)
{
    const auto monitors = shell.monitors();
    // A configured index can outlive its monitor, for example after a display is unplugged; the
    // primary one is used then.
    if (index < monitors.size())
        return monitors[index];
    return shell.primary_monitor();
}

platform::LogicalPosition logical_from_physical(SavedPosition physical, const std::vector<platform::Monitor>& monitors,
                                                const std::optional<platform::Monitor>& primary)
{
    std::optional<platform::Monitor> home;
    for (const auto& m : monitors)
        if (holds(m, physical.x, physical.y)) {
            home = m;
            break;
        }
    if (!home)
        home = primary;
    // Written as a negation so that a scale that is not a number is caught as well; the point is
    // then returned unconverted.
    if (!home || !(home->scale_factor > 0))
        return {physical.x, physical.y};
    const double x0 = home->position.x;
    const double y0 = home->position.y;
    // Only the distance from the origin is scaled: with an origin of 1920 and scale 1.5, physical
    // x 2220 becomes 1920 + 300 / 1.5 = 2120.
    return {x0 + (physical.x - x0) / home->scale_factor, y0 + (physical.y - y0) / home->scale_factor};
}

platform::LogicalPosition popup_slot_position(AppHandle app, double height, std::size_t index)
{
    const Settings settings = current_settings(app.state->data_dir);
    const double step = height + kPopupGap;
    if (settings.remember_popup_position) {
        platform::LogicalPosition base;
        const auto saved = read_state_file(data_file(app.state->data_dir, kPopupPositionFile));
        // get_popup_position has no path that returns an error, which is why its result is
        // dereferenced unchecked in the other branch.
        if (const auto position = saved ? parse_saved_position(*saved) : std::nullopt)
            base = logical_from_physical(*position, app.shell->monitors(), app.shell->primary_monitor());
        else
            base = *get_popup_position(app);
        // Remembered positions stack upward whatever corner is set: at height 248 the step is 252,
        // so a base y of 700 puts index 1 at 448.
        return {base.x, base.y - step * static_cast<double>(index)};
    }
    const auto monitor = placement_monitor(*app.shell, settings.display_monitor);
    if (!monitor)
        return {kFallbackPosition.x, slot_y(kFallbackPosition.y, settings.popup_corner, step, index)};
    const auto base = monitor_corner(*monitor, settings.popup_corner, height);
    return {base.x, slot_y(base.y, settings.popup_corner, step, index)};
}

void restack_popups(AppHandle app)
{
    const Settings settings = current_settings(app.state->data_dir);
    if (settings.remember_popup_position)
        return;
    const auto monitor = placement_monitor(*app.shell, settings.display_monitor);
    if (!monitor)
        return;
    const auto base = monitor_corner(*monitor, settings.popup_corner, kPopupHeight);
    // The "popup-" prefix alone does not prove that a window shows a call, since standby windows
    // carry it too, so labels are also checked against the registry.
    std::set<std::string> open;
    for (const auto& [call_id, label] : app.calls->popup_labels())
        open.insert(label);
    // Slots follow the shell's window order and advance only for call popups, so no gaps remain.
    // With a bottom base of 776, three popups land at 776, 524 and 272.
    std::size_t slot = 0;
    for (const auto& label : app.shell->window_labels()) {
        if (!label.starts_with("popup-") || !open.contains(label))
            continue;
        (void)app.shell->set_position(label,
                                      {base.x, slot_y(base.y, settings.popup_corner, kPopupHeight + kPopupGap, slot)});
        ++slot;
    }
}

std::expected<platform::LogicalPosition, std::string> get_popup_position(AppHandle app)
{
    const auto primary = app.shell->primary_monitor();
    if (!primary)
        return kFallbackPosition;
    // A 1920x1080 primary monitor at scale 1 gives x = 1920 - 350 - 12 = 1558 and y = 1080 - 48 -
    // 248 - 12 = 772.
    const double scale = primary->scale_factor > 0 ? primary->scale_factor : 1.0;
    // The primary monitor's origin is not added.
    return platform::LogicalPosition{
        primary->size.width / scale - kPopupWidth - kDefaultCornerMargin,
        primary->size.height / scale - kTaskbarAllowance - kPopupHeight - kDefaultCornerMargin};
}

// Stores the physical values unconverted; popup_slot_position converts them against the monitors
// present when it reads them.
void save_popup_position(AppHandle app, double x, double y)
{
    (void)write_state_file(data_file(app.state->data_dir, kPopupPositionFile), saved_position_text({x, y}));
}

}  // namespace quendal
