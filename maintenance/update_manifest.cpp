/*
 * Decides whether a release manifest offers this build a newer version. The judging function
 * parses the body, compares its version with the running one and only then looks up the platform's
 * entry, ending in an offer, an empty result or an error text. Nothing is downloaded or verified
 * here: url and signature are handed on as the manifest gives them.
 */
#include "maintenance/update_manifest.h"

#include <tuple>

#include <QString>
#include <QSysInfo>

#include "platform/outside_json.h"

namespace quendal {

namespace {

// A missing key and a value of another type both come back as an empty string, so the caller only
// has to test for empty.
std::string string_member(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string update_platform_key()
{
    return "linux-" + QSysInfo::buildCpuArchitecture().toStdString();
}

std::string update_archive_name(const std::string& version)
{
    return "quendal-" + version + "-" + QUENDAL_PACKAGE_SYSTEM + ".tar.gz";
}

bool is_newer_version(const SemanticVersion& candidate, const SemanticVersion& running)
{
    // Tuples compare member by member, so 0.12.0 is newer than 0.9.3 because 12 > 9; equal
    // versions give false.
    return std::tie(candidate.major, candidate.minor, candidate.patch) >
           std::tie(running.major, running.minor, running.patch);
}

std::expected<std::optional<UpdateOffer>, std::string> judge_release_manifest(std::string_view body,
                                                                              const SemanticVersion& running,
                                                                              const std::string& platform_key)
{
    const nlohmann::json manifest = parse_outside_json(body);
    if (manifest.is_discarded() || !manifest.is_object())
        return std::unexpected(std::string("the release manifest is not a JSON object"));
    const std::string version = string_member(manifest, "version");
    const auto parsed = parse_semantic_version(version);
    if (!parsed)
        return std::unexpected("the release manifest names no valid version: \"" + version + "\"");
    // Comes before the platform lookup, so a manifest that is not newer is no error even if it
    // lacks this platform.
    if (!is_newer_version(*parsed, running))
        return std::optional<UpdateOffer>{};

    const auto platforms = manifest.find("platforms");
    // The contains test has to precede the subscript: operator[] on a const json object is
    // undefined for a missing key.
    if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(platform_key) ||
        !(*platforms)[platform_key].is_object())
        return std::unexpected("the release manifest has no package for " + platform_key);
    const nlohmann::json& entry = (*platforms)[platform_key];
    UpdateOffer offer{
        .version = version, .url = string_member(entry, "url"), .signature = string_member(entry, "signature")};
    if (offer.url.empty() || offer.signature.empty())
        return std::unexpected("the release manifest's package for " + platform_key + " lacks its url or signature");
    return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace quendal
