#include "context/content_security_policy.h"

namespace quendal {

namespace {

// A host setting becomes an https source; the service address keeps its own scheme and port so a
// test build pointed at a loopback peer still lets the sign-in page poll it.
std::string https_source(const std::string& host)
{
    return "https://" + host;
}

std::string build_policy(const BuildSettings& s, const std::string& script_extra, const std::string& style_extra,
                         bool frame_ancestors)
{
    return "default-src 'self'; connect-src 'self' " + service_origin(s) + " " + https_source(s.known_xsi_host) +
           "; style-src 'self' 'unsafe-inline'" + style_extra + " " + https_source(s.font_css_host) +
           "; font-src 'self' " + https_source(s.font_file_host) + "; img-src 'self' data: https:; script-src 'self'" +
           script_extra + "; object-src 'none'; base-uri 'self'" + (frame_ancestors ? "; frame-ancestors 'none'" : "") +
           "; form-action 'self'";
}

}  // namespace

std::string content_security_policy(const BuildSettings& settings)
{
    return build_policy(settings, {}, {}, true);
}

std::string content_security_policy_for_response(const BuildSettings& settings, const std::string& script_hash_sources,
                                                 const std::string& style_nonce)
{
    const std::string scripts = script_hash_sources.empty() ? std::string() : " " + script_hash_sources;
    const std::string styles = style_nonce.empty() ? std::string() : " 'nonce-" + style_nonce + "'";
    // A page's policy reaches the webview as a meta element (Qt 6.4's scheme handler cannot set
    // response headers), where the engine ignores frame-ancestors and says so on every page load; the
    // directive is left out there. Nothing frames the program's pages: they load only in its own
    // windows, and other origins get no answer from the page scheme.
    return build_policy(settings, scripts, styles, false);
}

}  // namespace quendal
