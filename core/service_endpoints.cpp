/*
 * Picks the settings for a handle and joins endpoint addresses as plain text, so the base address
 * must bring its own trailing slash.
 */
#include "core/service_endpoints.h"

#include "context/application_context.h"

namespace quendal {

const BuildSettings& build_settings_of(AppHandle app)
{
    return app.context ? app.context->settings : build_settings();
}

std::string service_url(const BuildSettings& settings, const ServiceEndpoint& endpoint, std::string_view query)
{
    std::string url = settings.service_base_url;
    url += endpoint.path;
    url += query;
    return url;
}

}  // namespace quendal
