#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quendal {

// The newest signed release manifest this install has accepted, kept in the data folder so that a
// release store (or whoever answers in its place) cannot take the program back to an older signed
// manifest or package.
struct ReleaseSeen {
    std::int64_t released_at = 0;  // the manifest's release time, Unix seconds
    std::string version;           // the highest version a signed manifest has named
    std::int64_t verified_at = 0;  // when a signed manifest was last accepted, Unix seconds
};

// A manifest that has gone this long without a newer signed one is no longer fresh.
inline constexpr std::int64_t kManifestFreshSeconds = 7 * 24 * 3600;

// "update_release_seen.json" in the data folder.
std::string release_seen_path(const std::string& data_dir);

// The remembered release, or nothing when the file is missing or unusable.
std::optional<ReleaseSeen> read_release_seen(const std::string& path);

bool write_release_seen(const std::string& path, const ReleaseSeen& seen);

// The manifest's "released" member (RFC 3339 with an offset or "Z") as Unix seconds, or the error
// text when it has none that parses.
std::expected<std::int64_t, std::string> manifest_release_time(std::string_view body);

// What is remembered once a signed manifest released at `released_at` and naming `version` is
// accepted at `now`; the error text when it is older than the newest one already accepted.
std::expected<ReleaseSeen, std::string> admit_release_manifest(const std::optional<ReleaseSeen>& seen,
                                                               std::int64_t released_at, const std::string& version,
                                                               std::int64_t now);

// The error text when a package of `version` is older than the newest release already seen.
std::expected<void, std::string> admit_package_version(const std::optional<ReleaseSeen>& seen,
                                                       const std::string& version);

// The health report's view of the updates: whether a fresh signed manifest has been seen lately.
nlohmann::json update_manifest_health(const std::optional<ReleaseSeen>& seen, std::int64_t now);

}  // namespace quendal
