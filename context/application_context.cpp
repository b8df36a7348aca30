/*
 * Assembles the fixed application description from build constants, the build settings and the
 * asset table handed in by the caller. The version text is parsed first and a failure returns at
 * once, so a context that comes back holds numbers that match its version text. The security
 * policy and the update fields come from the same settings object that is copied into the context,
 * which keeps them consistent.
 */
#include "context/application_context.h"

#include <charconv>

#include "context/content_security_policy.h"
#include "context/default_icon.h"
#include "context/identity.h"

namespace quendal {

namespace {

constexpr const char* kDevelopmentAddress = "http://localhost:1420/";

bool parse_number(std::string_view text, int& out)
{
    // "0" passes but "01" does not, and an empty part, as in "1..2", is refused.
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return false;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // from_chars stops quietly at the first non-digit, so "3-beta" gives 3 without an error;
    // comparing ptr with end rejects it.
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(const std::string& text)
{
    SemanticVersion v;
    // For "1.20.3" the dots are at 1 and 4, so minor is the two characters from 2.
    const auto first = text.find('.');
    const auto second = first == std::string::npos ? first : text.find('.', first + 1);
    if (second == std::string::npos || !parse_number(std::string_view(text).substr(0, first), v.major) ||
        !parse_number(std::string_view(text).substr(first + 1, second - first - 1), v.minor) ||
        !parse_number(std::string_view(text).substr(second + 1), v.patch))
        return std::unexpected("invalid semantic version: " + text);
    return v;
}

std::expected<ApplicationContext, std::string> build_application_context(AssetTable assets)
{
    const BuildSettings& settings = build_settings();
    auto version = parse_semantic_version(std::string(kVersion));
    if (!version)
        return std::unexpected(version.error());

    ApplicationContext context{
        .product_name = std::string(kProductName),
        .identifier = std::string(kIdentifier),
        .package_name = std::string(kPackageName),
        .version = std::string(kVersion),
        .semantic_version = *version,
        .content_security_policy = content_security_policy(settings),
        .settings = settings,
        .development_address = kDevelopmentAddress,
        .update_endpoint = settings.release_manifest_url,
        .update_pubkey = settings.update_pubkey,
        .default_icon = make_default_window_icon(),
        .assets = std::move(assets),
    };
    return context;
}

}  // namespace quendal
