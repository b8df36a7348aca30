/*
 * Keeps updates from going backwards by remembering the newest release manifest accepted so far.
 * The remembered state is read from a small JSON file, passed as a value through the admit
 * functions, and written back separately; the admit functions themselves touch no file. Manifests
 * are ordered by release time and packages by version, two independent checks against the same
 * record. The health view is computed from that record and the current time alone.
 */
#include "maintenance/update_release_memory.h"

#include <QDateTime>
#include <QString>

#include "context/application_context.h"
#include "core/data_dir.h"
#include "core/json_fields.h"
#include "maintenance/rfc3339_time.h"
#include "maintenance/update_manifest.h"
#include "platform/outside_json.h"

namespace quendal {

namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 3600;

// Negative seconds become 0 before the cast, since as an unsigned value they would wrap to a huge
// time. The factor 1000 turns seconds into the milliseconds passed on.
std::string utc_text(std::int64_t unix_seconds)
{
    return rfc3339_utc(static_cast<std::uint64_t>(unix_seconds < 0 ? 0 : unix_seconds) * 1000);
}

// Whether `candidate` is a lower version than `newest`; a version that does not parse is never
// lower, so a damaged memory cannot lock out every release.
bool older_version(const std::string& candidate, const std::string& newest)
{
    const auto a = parse_semantic_version(candidate);
    const auto b = parse_semantic_version(newest);
    // The arguments are swapped on purpose: candidate is older when newest is strictly newer, so
    // equal versions are not older.
    return a && b && is_newer_version(*b, *a);
}

}  // namespace

std::string release_seen_path(const std::string& data_dir)
{
    return data_file(data_dir, "update_release_seen.json");
}

std::optional<ReleaseSeen> read_release_seen(const std::string& path)
{
    const auto text = read_state_file(path);
    if (!text)
        return std::nullopt;
    const nlohmann::json file = parse_outside_json(*text);
    // Only the release time is required, because the ordering of manifests rests on it. A missing
    // version becomes empty and a missing verified_at becomes 0, which the health view shows as
    // null.
    const auto released = int64_field(file, "released_at");
    if (!released)
        return std::nullopt;
    return ReleaseSeen{.released_at = *released,
                       .version = string_field(file, "version").value_or(""),
                       .verified_at = int64_field(file, "verified_at").value_or(0)};
}

bool write_release_seen(const std::string& path, const ReleaseSeen& seen)
{
    const nlohmann::ordered_json file = {
        {"released_at", seen.released_at}, {"version", seen.version}, {"verified_at", seen.verified_at}};
    return write_state_file(path, file.dump(2) + "\n");
}

std::expected<std::int64_t, std::string> manifest_release_time(std::string_view body)
{
    const nlohmann::json manifest = parse_outside_json(body);
    const auto text = string_field(manifest, "released");
    if (!text)
        return std::unexpected(std::string("the release manifest carries no release time"));
    const QDateTime time = QDateTime::fromString(QString::fromStdString(*text), Qt::ISODateWithMs);
    // A time without its offset would be read in this machine's zone: it is refused, not guessed.
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime)
        return std::unexpected("the release manifest's release time is not valid: \"" + *text + "\"");
    // The offset is already applied here: 12:00:00+02:00 gives the same seconds as 10:00:00Z.
    return time.toSecsSinceEpoch();
}

std::expected<ReleaseSeen, std::string> admit_release_manifest(const std::optional<ReleaseSeen>& seen,
                                                               std::int64_t released_at, const std::string& version,
                                                               std::int64_t now)
{
    // Only a strictly earlier release time is refused. An equal one passes, so checking the same
    // manifest again succeeds and moves verified_at forward.
    if (seen && released_at < seen->released_at)
        return std::unexpected("the release manifest (released " + utc_text(released_at) +
                               ") is older than one already seen (released " + utc_text(seen->released_at) + ")");
    ReleaseSeen next{.released_at = released_at, .version = version, .verified_at = now};
    // The release time advances but the version never drops to a lower one: after 0.12.0, a later
    // manifest naming 0.11.5 is accepted while 0.12.0 stays remembered, and admit_package_version
    // then still refuses a 0.11.5 package.
    if (seen && older_version(version, seen->version))
        next.version = seen->version;
    return next;
}

std::expected<void, std::string> admit_package_version(const std::optional<ReleaseSeen>& seen,
                                                       const std::string& version)
{
    // With nothing remembered every version passes, and so does the remembered version itself,
    // which allows installing the release just seen.
    if (seen && older_version(version, seen->version))
        return std::unexpected("the package's version " + version + " is older than version " + seen->version +
                               " already seen");
    return {};
}

nlohmann::json update_manifest_health(const std::optional<ReleaseSeen>& seen, std::int64_t now)
{
    if (!seen)
        return {{"status", "none"}, {"message", "no signed release manifest has been seen yet"}};
    // A release time ahead of this machine's clock counts as age 0 instead of giving a negative
    // age. Age runs from the release time, not from verified_at, so accepting the same manifest
    // again does not make it fresh.
    const std::int64_t age = now > seen->released_at ? now - seen->released_at : 0;
    // The limit is inclusive: 604800 s is still "ok", while 604801 s is "stale" and is reported as
    // 7 days by the integer division.
    const bool fresh = age <= kManifestFreshSeconds;
    nlohmann::json health = {{"status", fresh ? "ok" : "stale"},
                             {"newest_release_time", utc_text(seen->released_at)},
                             {"newest_version", seen->version},
                             {"days_since_release", age / kSecondsPerDay},
                             {"last_verified_at", seen->verified_at > 0 ? nlohmann::json(utc_text(seen->verified_at))
                                                                        : nlohmann::json(nullptr)}};
    health["message"] = fresh ? std::string("a fresh signed release manifest was seen")
                              : "no fresh signed release manifest for " + std::to_string(age / kSecondsPerDay) +
                                    " days: updates may be blocked or held back";
    return health;
}

}  // namespace quendal
