#include "app/dial_window.h"

#include "calls/popup_placement.h"
#include "core/http_client.h"
#include "core/local_log.h"

namespace quendal {

namespace {

constexpr char kDialLabel[] = "dial";
constexpr double kDialWidth = 360;
constexpr double kDialHeight = 180;

}  // namespace

std::string dial_confirm_page(const DialTarget& target)
{
    return "dial.html?address=" + percent_encode(target.address) + "&shown=" + percent_encode(target.shown);
}

std::string dial_refusal_page(const std::string& reason)
{
    return "dial.html?error=" + percent_encode(reason);
}

platform::WindowSpec dial_window_spec(std::string page, platform::LogicalPosition at)
{
    platform::WindowSpec spec;
    spec.label = kDialLabel;
    spec.page = std::move(page);
    spec.title = "Quendal: call";
    spec.inner_size = {kDialWidth, kDialHeight};
    spec.position = at;
    spec.resizable = false;
    // The page draws its own header and drag area, as the panels do.
    spec.decorations = false;
    spec.always_on_top = true;
    spec.focused = true;
    return spec;
}

void open_dial_window(AppHandle app, std::string page)
{
    // A later link replaces the question of an earlier one: only the newest is answered.
    const auto shown = app.shell->has_window(kDialLabel)
                           ? app.shell->navigate(kDialLabel, page)
                           : app.shell->create_window(dial_window_spec(page, popup_slot_position(app, kDialHeight, 0)));
    if (!shown) {
        write_log("DIAL: confirm window failed: " + shown.error());
        return;
    }
    (void)app.shell->show(kDialLabel);
    (void)app.shell->unminimize(kDialLabel);
    (void)app.shell->focus(kDialLabel);
}

}  // namespace quendal
