/*
 * Describes, opens and closes the health-check window through the shell. At most one such window
 * is meant to exist: opening looks for the label first and brings a window it finds forward, and
 * only otherwise creates one from the spec.
 */
#include "maintenance/diagnostics_window.h"

#include "platform/shell.h"

namespace quendal {

// The lookup, the spec and the close must share this label; with another one in the spec,
// `has_window` would not find the window that was created.
constexpr const char* kDiagnosticsLabel = "diagnostics";

platform::WindowSpec diagnostics_window_spec()
{
    platform::WindowSpec spec;
    spec.label = kDiagnosticsLabel;
    spec.page = "diagnostics.html";
    spec.title = "Halverin Quendal - Health Check";
    spec.inner_size = {620, 720};
    spec.min_inner_size = platform::LogicalSize{520, 600};
    spec.resizable = true;
    spec.center = true;
    return spec;
}

QCoro::Task<std::expected<void, std::string>> build_diagnostics_window(AppHandle app)
{
    // An open window keeps its page and results; it is brought forward but not restored from the
    // minimised state.
    if (app.shell->has_window(kDiagnosticsLabel)) {
        (void)app.shell->show(kDiagnosticsLabel);
        (void)app.shell->focus(kDiagnosticsLabel);
        co_return std::expected<void, std::string>{};
    }
    co_return app.shell->create_window(diagnostics_window_spec());
}

QCoro::Task<std::expected<void, std::string>> open_diagnostics_window(AppHandle app)
{
    co_return co_await build_diagnostics_window(app);
}

QCoro::Task<std::expected<void, std::string>> close_diagnostics_window(AppHandle app)
{
    // Closing a window that does not exist counts as success, so the command can be repeated.
    if (!app.shell->has_window(kDiagnosticsLabel))
        co_return std::expected<void, std::string>{};
    co_return app.shell->close(kDiagnosticsLabel);
}

}  // namespace quendal
