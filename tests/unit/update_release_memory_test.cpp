/*
 * Checks how the updater remembers the newest release manifest and judges later ones against it. A
 * release time and version are weighed against a ReleaseSeen record, an admitted manifest yields
 * the updated record, and that record is kept in a state file and feeds the health report. The
 * tests drive these steps separately, with times given as whole Unix seconds, so the expected ages
 * do not depend on the real clock.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "maintenance/update_release_memory.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

TEST(ReleaseTimeTest, ReadsTheManifestsReleaseTimeOnlyWithItsOffset)
{
    struct Case {
        std::string body;
        std::optional<std::int64_t> seconds;  // none: an error
    };
    // The first three bodies name one instant: 00:13:20 at +02:00 and 17:13:20 at -05:00 are both
    // 22:13:20 UTC, and the .250 is dropped. A time without an offset names no instant, so it is
    // an error, not taken as UTC.
    const std::vector<Case> cases = {
        {R"({"released":"2023-11-14T22:13:20Z"})", 1'700'000'000},
        {R"({"released":"2023-11-15T00:13:20+02:00"})", 1'700'000'000},
        {R"({"released":"2023-11-14T17:13:20.250-05:00"})", 1'700'000'000},
        {R"({"released":"2023-11-14T22:13:20"})", std::nullopt},
        {R"({"released":"yesterday"})", std::nullopt},
        {R"({"released":""})", std::nullopt},
        {R"({"released":1700000000})", std::nullopt},
        {R"({"released":null})", std::nullopt},
        {R"({"version":"0.12.0"})", std::nullopt},
        {R"(["released","2023-11-14T22:13:20Z"])", std::nullopt},
        {R"({"released":"2023-11-14T22:13:20Z")", std::nullopt},
        {std::string(100'000, '[') + std::string(100'000, ']'), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = manifest_release_time(c.body);
        // One body is 200,000 characters long, so the trace shows only its start.
        SCOPED_TRACE(c.body.substr(0, 60));
        if (c.seconds) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, *c.seconds);
        } else {
            EXPECT_FALSE(read);
        }
    }
}

TEST(ReleaseMemoryTest, NeverGoesBackInTimeOrVersion)
{
    const ReleaseSeen seen{.released_at = 1000, .version = "0.12.0", .verified_at = 5};
    // One second older is refused even though 0.13.0 is the higher version.
    EXPECT_FALSE(admit_release_manifest(seen, 999, "0.13.0", 50));
    const auto same = admit_release_manifest(seen, 1000, "0.12.0", 50);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->verified_at, 50);
    // Time and version advance separately: the time moves from 1000 to 2000 while the version
    // stays at the higher 0.12.0, so a later manifest naming an older release does not lower the
    // remembered version.
    const auto newer_but_lower = admit_release_manifest(seen, 2000, "0.11.0", 60);
    ASSERT_TRUE(newer_but_lower);
    EXPECT_EQ(newer_but_lower->released_at, 2000);
    EXPECT_EQ(newer_but_lower->version, "0.12.0");
    EXPECT_EQ(admit_release_manifest(std::nullopt, 1, "0.1.0", 2)->version, "0.1.0");

    EXPECT_FALSE(admit_package_version(seen, "0.11.9"));
    EXPECT_TRUE(admit_package_version(seen, "0.12.0"));
    EXPECT_TRUE(admit_package_version(seen, "0.12.1"));
    EXPECT_TRUE(admit_package_version(std::nullopt, "0.0.1"));
    // A damaged memory does not lock every release out.
    EXPECT_TRUE(admit_package_version(ReleaseSeen{.released_at = 1, .version = "junk"}, "0.12.0"));
}

TEST(ReleaseMemoryTest, IsKeptInAStateFileAndAnUnusableOneReadsAsNone)
{
    QTemporaryDir dir;
    const std::string path = release_seen_path(dir.path().toStdString());
    EXPECT_FALSE(read_release_seen(path));
    ASSERT_TRUE(write_release_seen(path, {.released_at = 1'700'000'000, .version = "0.12.0", .verified_at = 7}));
    const auto read = read_release_seen(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->released_at, 1'700'000'000);
    EXPECT_EQ(read->version, "0.12.0");
    EXPECT_EQ(read->verified_at, 7);
    // Each text overwrites the good record written above, so a read must not fall back on what was
    // there before.
    for (const std::string broken : {"", "{", "[]", R"({"released_at":"1700000000"})", R"({"released_at":1.5})"}) {
        test::write_file(path, broken);
        EXPECT_FALSE(read_release_seen(path)) << broken;
    }
}

TEST(ReleaseMemoryTest, TheHealthReportSaysWhenNoFreshSignedManifestCameForAWeek)
{
    const std::int64_t now = 1'700'000'000;
    EXPECT_EQ(update_manifest_health(std::nullopt, now),
              (nlohmann::json{{"status", "none"}, {"message", "no signed release manifest has been seen yet"}}));

    struct Case {
        std::int64_t age;
        const char* status;
        std::int64_t days;
    };
    // Age is counted in whole days, rounded down: the limit itself is still ok, one second more is
    // stale, and both read 7. A release time an hour ahead of the clock counts as 0 days.
    for (const auto& c : std::vector<Case>{{0, "ok", 0},
                                           {kManifestFreshSeconds, "ok", 7},
                                           {kManifestFreshSeconds + 1, "stale", 7},
                                           {30 * 86400, "stale", 30},
                                           {-3600, "ok", 0}}) {
        const auto health = update_manifest_health(
            ReleaseSeen{.released_at = now - c.age, .version = "0.12.0", .verified_at = now}, now);
        EXPECT_EQ(health["status"], c.status) << c.age;
        EXPECT_EQ(health["days_since_release"], c.days) << c.age;
        EXPECT_EQ(health["newest_version"], "0.12.0");
    }
    // Ten days are 864,000 seconds, which leads back to 4 November at the same time of day. A
    // verified_at of 0 is reported as null, not as a date in 1970.
    const auto stale = update_manifest_health(ReleaseSeen{.released_at = now - 10 * 86400, .verified_at = 0}, now);
    EXPECT_EQ(stale["message"], "no fresh signed release manifest for 10 days: updates may be blocked or held back");
    EXPECT_EQ(stale["newest_release_time"], "2023-11-04T22:13:20+00:00");
    EXPECT_EQ(stale["last_verified_at"], nullptr);
}

}  // namespace
}  // namespace quendal
