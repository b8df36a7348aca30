/*
 * Turns the local log into the pieces the health report needs: a count of recent stream errors,
 * the newest line holding a given text, and the tail. The line functions expect the oldest line
 * first and walk back from the end where the newest matters. Stamps and the cut-off go through the
 * same date arithmetic, which is what makes them comparable.
 */
#include "maintenance/log_scan.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "core/text.h"

namespace quendal {

namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

// The caller must have checked that `at + count` lies within `text`. A sign or space gives none,
// so "+5" is not read as 5.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!is_ascii_digit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Each date gets its own block of 86,400,000 values, so a later date outranks any time of day;
// 12:00:00.250 adds 43,200,250 to its block.
WallClockMillis wall_clock(const QDate& date, const QTime& time)
{
    return date.toJulianDay() * kMillisPerDay + time.msecsSinceStartOfDay();
}

}  // namespace

std::string read_log_text(const std::string& path)
{
    if (path.empty())
        return {};
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::ostringstream buffer;
    buffer << file.rdbuf();
    if (file.bad())
        return {};
    std::string text = std::move(buffer).str();
    return is_valid_utf8(text) ? text : std::string();
}

std::optional<WallClockMillis> parse_log_stamp(std::string_view stamp)
{
    // "YYYY-MM-DD HH:MM:SS.mmm"
    static constexpr std::string_view kShape = "0000-00-00 00:00:00.000";
    if (stamp.size() != kShape.size())
        return std::nullopt;
    // A '0' in the shape marks a digit's place, checked further down; every other character must
    // match exactly.
    for (std::size_t i = 0; i < kShape.size(); ++i)
        if (kShape[i] != '0' && stamp[i] != kShape[i])
            return std::nullopt;
    const auto year = digits_at(stamp, 0, 4), month = digits_at(stamp, 5, 2), day = digits_at(stamp, 8, 2);
    const auto hour = digits_at(stamp, 11, 2), minute = digits_at(stamp, 14, 2), second = digits_at(stamp, 17, 2);
    const auto millis = digits_at(stamp, 20, 3);
    if (!year || !month || !day || !hour || !minute || !second || !millis)
        return std::nullopt;
    // Digits in the right places are not yet a date: 2026-02-30 gets this far and is refused here.
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second, *millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return wall_clock(date, time);
}

WallClockMillis local_wall_clock(std::uint64_t unix_millis)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unix_millis), Qt::LocalTime);
    return wall_clock(local.date(), local.time());
}

std::uint64_t count_recent_stream_errors(const std::vector<std::string_view>& lines, WallClockMillis cutoff)
{
    std::uint64_t count = 0;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string_view line = *it;
        // Other lines are skipped before their stamp is read, so an old line of another kind does
        // not end the count.
        if (line.find("STREAM ERROR") == std::string_view::npos || !line.starts_with('['))
            continue;
        const auto close = line.find(']');
        if (close == std::string_view::npos)
            continue;
        // In "[2026-01-31 12:00:00.250]" the bracket closes at 24, which leaves the 23 characters
        // a stamp must have.
        const auto stamp = parse_log_stamp(line.substr(1, close - 1));
        if (!stamp)
            continue;
        if (*stamp < cutoff)
            break;
        ++count;
    }
    return count;
}

std::optional<std::string> newest_line_containing(const std::vector<std::string_view>& lines,
                                                  const std::vector<std::string_view>& needles,
                                                  std::size_t max_characters)
{
    // Lines are the outer loop, so the newest match wins whatever the order of the needles.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        for (std::string_view needle : needles)
            if (it->find(needle) != std::string_view::npos)
                return first_characters(*it, max_characters);
    return std::nullopt;
}

std::string log_tail(const std::vector<std::string_view>& lines)
{
    // Of 1200 lines the tail starts at index 700. The comparison comes first because the unsigned
    // difference would wrap on a shorter log.
    const std::size_t first = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0;
    std::string tail;
    for (std::size_t i = first; i < lines.size(); ++i) {
        // Tested by index and not by an empty `tail`, so that blank lines at the start keep their
        // line feeds.
        if (i > first)
            tail += '\n';
        tail.append(lines[i]);
    }
    // The cap is checked in bytes but cut in characters, so that no character is split.
    if (tail.size() > kLogTailBytes)
        return last_characters(tail, kLogTailBytes);
    return tail;
}

}  // namespace quendal
