/*
 * Keeps probes on this machine, either by overwriting settings in the process or by building
 * variables for a child program.
 */
#include "tests/support/loopback_probes.h"

#include <QUrl>

namespace quendal::test {

void keep_probes_on_loopback(BuildSettings& settings)
{
    settings.probe_scheme = "http";
    for (std::string* host : {&settings.service_host, &settings.known_xsi_host, &settings.release_store_host,
                              &settings.maker_site_host, &settings.font_css_host, &settings.font_file_host})
        *host = kClosedLoopbackHost;
}

std::map<std::string, std::string> loopback_probe_environment(const std::string& service_base_url,
                                                              const std::map<std::string, std::string>& given)
{
    std::map<std::string, std::string> env = {{"QUENDAL_PROBE_SCHEME", "http"}};
    const QUrl service(QString::fromStdString(service_base_url));
    if (service.isValid() && !service.host().isEmpty())
        env["QUENDAL_SERVICE_HOST"] = service.authority().toStdString();
    // `emplace` leaves an existing key alone, so the service host set above survives.
    for (const char* name : {"QUENDAL_SERVICE_HOST", "QUENDAL_KNOWN_XSI_HOST", "QUENDAL_RELEASE_STORE_HOST",
                             "QUENDAL_MAKER_SITE_HOST", "QUENDAL_FONT_CSS_HOST", "QUENDAL_FONT_FILE_HOST"})
        env.emplace(name, kClosedLoopbackHost);
    // The hourly update check starts 5 s after start-up: it asks a closed loopback port, not the
    // release store on the internet.
    env.emplace("QUENDAL_RELEASE_MANIFEST_URL", std::string("http://") + kClosedLoopbackHost + "/latest.json");
    // Names in `given` are left out of the result, the scheme and manifest address included, so
    // the caller must still pass its own values to the program.
    for (const auto& [name, value] : given)
        env.erase(name);
    return env;
}

}  // namespace quendal::test
