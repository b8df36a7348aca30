#include "app/auxiliary_windows.h"

#include "context/identity.h"
#include "core/local_log.h"

namespace quendal {

namespace {

// A small dialog-like window: centred, of a fixed size, otherwise at the shell's defaults.
platform::WindowSpec centred_fixed_window(std::string label, std::string page, std::string title,
                                          platform::LogicalSize size)
{
    platform::WindowSpec spec;
    spec.label = std::move(label);
    spec.page = std::move(page);
    spec.title = std::move(title);
    spec.inner_size = size;
    spec.center = true;
    spec.resizable = false;
    return spec;
}

}  // namespace

platform::WindowSpec about_window_spec()
{
    return centred_fixed_window("about", "about.html", "About Quendal v" + std::string(kVersion), {300, 200});
}

platform::WindowSpec warmup_window_spec()
{
    // Loading the webview runtime here, at start-up, spares the first call popup that cost. The window
    // is never seen and never takes the focus from what the user is doing.
    platform::WindowSpec spec;
    spec.label = "warmup";
    spec.page = "warmup.html";
    spec.title = "Quendal warmup";
    spec.inner_size = {1, 1};
    spec.position = platform::LogicalPosition{-32000, -32000};
    spec.resizable = false;
    spec.decorations = false;
    spec.focused = false;
    spec.taskbar = false;
    spec.visible = false;
    return spec;
}

std::expected<void, std::string> spawn_warmup_window(AppHandle app)
{
    if (app.shell->has_window("warmup"))
        return {};
    if (auto created = app.shell->create_window(warmup_window_spec()); !created) {
        write_log("WARMUP: failed to spawn warmup webview: " + created.error());
        return {};
    }
    write_log("WARMUP: webview2 runtime pre-warm started");
    return {};
}

void open_about_window(AppHandle app)
{
    if (!app.shell->has_window("about"))
        (void)app.shell->create_window(about_window_spec());
}

}  // namespace quendal
