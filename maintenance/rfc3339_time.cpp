/*
 * Writes Unix milliseconds as RFC 3339 text for a given offset; the local and UTC forms only
 * choose that offset and share the formatting.
 */
#include "maintenance/rfc3339_time.h"

#include <cstdio>
#include <cstdlib>

#include <QDateTime>
#include <QTimeZone>

namespace quendal {

std::string rfc3339(std::uint64_t unix_millis, int offset_seconds)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unix_millis), QTimeZone(offset_seconds));
    const QDate date = at.date();
    const QTime time = at.time();
    char text[48];
    // `n` is the length written so far, so the optional milliseconds and the offset each continue
    // where the text ends.
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(), date.day(),
                          time.hour(), time.minute(), time.second());
    // Millisecond precision: three digits keep every non-zero digit there is.
    if (time.msec() != 0)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%03d", time.msec());
    // The sign is written separately, so the split works on the absolute value: -12600 seconds are
    // 210 minutes, written "-03:30".
    const int minutes = std::abs(offset_seconds) / 60;
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%c%02d:%02d", offset_seconds < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return text;
}

std::string rfc3339_local(std::uint64_t unix_millis)
{
    // The offset is taken at the given moment, so summer and winter times each get their own.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unix_millis), Qt::LocalTime);
    return rfc3339(unix_millis, local.offsetFromUtc());
}

std::string rfc3339_utc(std::uint64_t unix_millis)
{
    return rfc3339(unix_millis, 0);
}

}  // namespace quendal
