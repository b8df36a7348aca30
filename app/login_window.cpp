/*
 * Describes the sign-in window and shows it under one fixed label, by which both functions
 * recognise an existing window; `show_login_window` leaves creation to `open_login_window`, so the
 * window is built in one place.
 */
#include "app/login_window.h"

namespace quendal {

namespace {

constexpr const char* kLoginLabel = "login";

}  // namespace

platform::WindowSpec login_window_spec()
{
    platform::WindowSpec spec;
    spec.label = kLoginLabel;
    spec.page = "login.html";
    spec.title = "Quendal - Login";
    spec.inner_size = {420, 620};
    spec.center = true;
    spec.resizable = false;
    return spec;
}

std::expected<void, std::string> open_login_window(AppHandle app)
{
    if (app.shell->has_window(kLoginLabel))
        return {};
    return app.shell->create_window(login_window_spec());
}

void show_login_window(AppHandle app)
{
    if (app.shell->has_window(kLoginLabel)) {
        (void)app.shell->show(kLoginLabel);
        (void)app.shell->focus(kLoginLabel);
        return;
    }
    (void)open_login_window(app);
}

}  // namespace quendal
