/*
 * Produces the settings the program runs with. It starts from the configured constants, lets a
 * test build replace them through a lookup function, and derives the service base address from the
 * resulting host. build_settings() does this once with the process environment and shares the
 * result, while make_build_settings() builds a fresh value from whatever lookup it is given.
 */
#include "context/build_settings.h"

#include <cstdlib>

#include "context/build_settings_values.h"

namespace quendal {

namespace {

std::string read_environment(const char* name, bool* found)
{
    // getenv returns null for an unset variable, and a std::string must not be built from null;
    // the found flag keeps unset apart from set but empty.
    const char* value = std::getenv(name);
    *found = value != nullptr;
    return value ? std::string(value) : std::string();
}

void override_from(EnvironmentLookup lookup, const char* name, std::string& target)
{
    bool found = false;
    std::string value = lookup(name, &found);
    // A variable that is set but empty leaves the configured value in place, so an override cannot
    // blank a setting.
    if (found && !value.empty())
        target = std::move(value);
}

}  // namespace

BuildSettings make_build_settings(bool test_build, EnvironmentLookup environment_lookup)
{
    using namespace generated;
    BuildSettings s{
        .service_host = kServiceHost,
        .known_xsi_host = kKnownXsiHost,
        .filter_block_marker = kFilterBlockMarker,
        .default_sip_domain = kDefaultSipDomain,
        .release_store_host = kReleaseStoreHost,
        .release_manifest_url = kReleaseManifestUrl,
        .maker_site_host = kMakerSiteHost,
        .font_css_host = kFontCssHost,
        .font_file_host = kFontFileHost,
        .settings_portal_host = kSettingsPortalHost,
        .webview2_download_url = kWebview2DownloadUrl,
        .client_key = kClientKey,
        .update_pubkey = kUpdatePubkey,
        .probe_scheme = "https",
        .service_base_url = {},
    };
    // A null lookup means no overrides, even in a test build; a release build never calls the
    // lookup.
    if (test_build && environment_lookup) {
        override_from(environment_lookup, "QUENDAL_SERVICE_HOST", s.service_host);
        override_from(environment_lookup, "QUENDAL_KNOWN_XSI_HOST", s.known_xsi_host);
        override_from(environment_lookup, "QUENDAL_FILTER_BLOCK_MARKER", s.filter_block_marker);
        override_from(environment_lookup, "QUENDAL_DEFAULT_SIP_DOMAIN", s.default_sip_domain);
        override_from(environment_lookup, "QUENDAL_RELEASE_STORE_HOST", s.release_store_host);
        override_from(environment_lookup, "QUENDAL_RELEASE_MANIFEST_URL", s.release_manifest_url);
        override_from(environment_lookup, "QUENDAL_MAKER_SITE_HOST", s.maker_site_host);
        override_from(environment_lookup, "QUENDAL_FONT_CSS_HOST", s.font_css_host);
        override_from(environment_lookup, "QUENDAL_FONT_FILE_HOST", s.font_file_host);
        override_from(environment_lookup, "QUENDAL_SETTINGS_PORTAL_HOST", s.settings_portal_host);
        override_from(environment_lookup, "QUENDAL_WEBVIEW2_DOWNLOAD_URL", s.webview2_download_url);
        override_from(environment_lookup, "QUENDAL_CLIENT_KEY", s.client_key);
        override_from(environment_lookup, "QUENDAL_UPDATE_PUBKEY", s.update_pubkey);
        override_from(environment_lookup, "QUENDAL_PROBE_SCHEME", s.probe_scheme);
    }
    s.service_base_url = "https://" + s.service_host + "/v1/quendal/";
    if (test_build && environment_lookup)
        override_from(environment_lookup, "QUENDAL_SERVICE_BASE_URL", s.service_base_url);
    return s;
}

bool is_test_build()
{
    return generated::kTestBuild;
}

const BuildSettings& build_settings()
{
    // Initialised by the first caller, thread-safely, so later changes to the environment have no
    // effect.
    static const BuildSettings settings = make_build_settings(generated::kTestBuild, &read_environment);
    return settings;
}

std::string service_origin(const BuildSettings& settings)
{
    const std::string& url = settings.service_base_url;
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return url;
    const auto path_start = url.find('/', scheme_end + 3);
    return path_start == std::string::npos ? url : url.substr(0, path_start);
}

}  // namespace quendal
