#pragma once

#include <string>

namespace quendal {

// The settings of the build: host names (no scheme) and addresses the program talks to. A release
// build uses the values it was configured with; a test build lets QUENDAL_<NAME> environment
// variables replace them, so that the real program can be pointed at a loopback peer.
struct BuildSettings {
    std::string service_host;
    std::string known_xsi_host;
    std::string filter_block_marker;
    std::string default_sip_domain;
    std::string release_store_host;
    std::string release_manifest_url;
    std::string maker_site_host;
    std::string font_css_host;
    std::string font_file_host;
    std::string settings_portal_host;
    std::string webview2_download_url;
    std::string client_key;
    std::string update_pubkey;
    // The scheme of the reachability probes' addresses: always "https" in a release build; a test
    // build takes QUENDAL_PROBE_SCHEME ("http"), so that probes can reach plain loopback peers.
    std::string probe_scheme;

    // "https://{service_host}/v1/quendal/", or QUENDAL_SERVICE_BASE_URL in a test build.
    std::string service_base_url;
};

// Read once, on first use; the same value for the life of the process.
const BuildSettings& build_settings();

// The settings as configured, with the environment overrides of a test build applied when
// `environment_lookup` returns a value for QUENDAL_<NAME>. Exposed for tests.
using EnvironmentLookup = std::string (*)(const char* name, bool* found);
BuildSettings make_build_settings(bool test_build, EnvironmentLookup environment_lookup);

// Whether this build honours the QUENDAL_* overrides.
bool is_test_build();

// The scheme, host and port of the service base address ("https://api.example.com").
std::string service_origin(const BuildSettings& settings);

}  // namespace quendal
