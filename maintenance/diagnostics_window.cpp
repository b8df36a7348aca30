#include "maintenance/diagnostics_window.h"

#include <QUrlQuery>

#include "core/service_endpoints.h"
#include "platform/shell.h"

namespace quendal {

namespace {

constexpr const char* kDiagnosticsLabel = "diagnostics";

// The page names the hosts of its help texts by the build's settings, which are also the labels of
// the health check's probe targets; they travel in its address, so the page needs no command for them.
std::string diagnostics_page(const BuildSettings& settings)
{
    QUrlQuery query;
    const auto add = [&](const char* key, const std::string& value) {
        query.addQueryItem(QString::fromLatin1(key), QString::fromStdString(value));
    };
    add("service_host", settings.service_host);
    add("known_xsi_host", settings.known_xsi_host);
    add("release_store_host", settings.release_store_host);
    add("font_css_host", settings.font_css_host);
    add("font_file_host", settings.font_file_host);
    add("maker_site_host", settings.maker_site_host);
    add("webview2_download_url", settings.webview2_download_url);
    return "diagnostics.html?" + query.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

platform::WindowSpec diagnostics_window_spec(const BuildSettings& settings)
{
    platform::WindowSpec spec;
    spec.label = kDiagnosticsLabel;
    spec.page = diagnostics_page(settings);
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
    co_return app.shell->create_window(diagnostics_window_spec(build_settings_of(app)));
}

QCoro::Task<std::expected<void, std::string>> open_diagnostics_window(AppHandle app)
{
    co_return co_await build_diagnostics_window(app);
}

QCoro::Task<std::expected<void, std::string>> close_diagnostics_window(AppHandle app)
{
    if (!app.shell->has_window(kDiagnosticsLabel))
        co_return std::expected<void, std::string>{};
    co_return app.shell->close(kDiagnosticsLabel);
}

}  // namespace quendal
