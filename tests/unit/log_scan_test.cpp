/*
 * Checks the functions that read the local log back: splitting its text into lines, parsing a
 * line's stamp, counting recent stream errors, finding the newest matching line and cutting a tail
 * of limited size. Much of it is table-driven: a case struct holds input and expected result, and
 * its name becomes both the test's suffix and its printed form. The scanning functions take string
 * views, so the tests keep the owning strings alive beside them. Lines for the counting cases are
 * made by the log's own formatter relative to one fixed now, so the results do not depend on when
 * the test runs.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/local_log.h"
#include "core/text.h"
#include "maintenance/log_scan.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;

// Milliseconds since the epoch. The cases and the cut in count() both start from this one value,
// which is what makes a boundary of a single millisecond testable.
constexpr std::uint64_t kNowMillis = 1'760'000'000'123;

// A log line stamped `ago` before the test's now, as the local log writes it (without its line feed).
std::string line_at(std::chrono::milliseconds ago, const std::string& message)
{
    // A negative `ago` gives a time after now; the future_stamps_count case relies on that.
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(kNowMillis) - ago);
    std::string line = format_log_line(when, message);
    // format_log_line ends its line with a line feed, while the scan works on lines already split,
    // so the feed has to go.
    line.pop_back();
    return line;
}

// Runs the error count over `lines`, oldest first as in the log file, with the cut ten minutes
// (600,000 ms) before the test's now.
std::uint64_t count(const std::vector<std::string>& lines)
{
    // The views borrow from `lines`, which outlives the call below.
    std::vector<std::string_view> views(lines.begin(), lines.end());
    // Stamps carry no time zone and are written in local time, so the cut is also taken from the
    // local wall clock; a cut in UTC would be off by the zone's offset.
    return count_recent_stream_errors(views, local_wall_clock(kNowMillis) - 600'000);
}

// One text and the lines it must split into.
struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// struct's raw bytes when a case fails.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitLogLinesTest : public ::testing::TestWithParam<SplitCase> {};

// A line feed ends a line rather than separating two, so "a\n" is one line and "\n\na\n\n" is
// four: two empty ones, "a" and one more empty one. A carriage return is dropped only directly
// before a feed; elsewhere, even at the very end of the text, it belongs to the line.
TEST_P(SplitLogLinesTest, SplitsAtLineFeeds)
{
    const auto views = split_log_lines(GetParam().text);
    // The views point into the parameter's text, which GoogleTest keeps for the whole test; they
    // are copied to strings so that both sides have the same type.
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitLogLinesTest,
                         ::testing::Values(SplitCase{"empty", "", {}}, SplitCase{"one_without_feed", "a", {"a"}},
                                           SplitCase{"final_feed_starts_no_line", "a\n", {"a"}},
                                           SplitCase{"carriage_return_before_feed_dropped", "a\r\nb\r\n", {"a", "b"}},
                                           SplitCase{"lone_carriage_return_kept", "a\rb\nc\r", {"a\rb", "c\r"}},
                                           SplitCase{"empty_lines_kept", "\n\na\n\n", {"", "", "a", ""}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stamp without its brackets, and whether it must parse.
struct StampCase {
    const char* name;
    const char* stamp;
    bool valid;
};

void PrintTo(const StampCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseLogStampTest : public ::testing::TestWithParam<StampCase> {};

// Checks acceptance only; the values that parsing yields are compared in StampsOrderAsTheirTimes
// below.
TEST_P(ParseLogStampTest, TakesOnlyTheLogsOwnForm)
{
    EXPECT_EQ(parse_log_stamp(GetParam().stamp).has_value(), GetParam().valid);
}

// The form is fixed to the character: exactly three fraction digits, a space between date and
// time, digits alone in the number fields and nothing after the end, not even a blank. The date
// must also exist, so February 29 passes in 2024 and fails in 2025.
INSTANTIATE_TEST_SUITE_P(Stamps, ParseLogStampTest,
                         ::testing::Values(StampCase{"plain", "2026-03-04 05:06:07.089", true},
                                           StampCase{"leap_day", "2024-02-29 23:59:59.999", true},
                                           StampCase{"no_leap_day", "2025-02-29 12:00:00.000", false},
                                           StampCase{"month_13", "2026-13-01 12:00:00.000", false},
                                           StampCase{"hour_24", "2026-01-01 24:00:00.000", false},
                                           StampCase{"minute_60", "2026-01-01 12:60:00.000", false},
                                           StampCase{"no_fraction", "2026-01-01 12:00:00", false},
                                           StampCase{"short_fraction", "2026-01-01 12:00:00.00", false},
                                           StampCase{"long_fraction", "2026-01-01 12:00:00.0000", false},
                                           StampCase{"t_separator", "2026-01-01T12:00:00.000", false},
                                           StampCase{"slashes", "2026/01/01 12:00:00.000", false},
                                           StampCase{"sign_in_digits", "2026-01-+1 12:00:00.000", false},
                                           StampCase{"blank_in_digits", "2026-01- 1 12:00:00.000", false},
                                           StampCase{"trailing_text", "2026-01-01 12:00:00.000 ", false},
                                           StampCase{"empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The error count compares and subtracts parsed stamps as plain numbers, so they must keep growing
// across a year's end and count in milliseconds.
TEST(ParseLogStampTest, StampsOrderAsTheirTimes)
{
    EXPECT_LT(*parse_log_stamp("2025-12-31 23:59:59.999"), *parse_log_stamp("2026-01-01 00:00:00.000"));
    // One second apart must be 1000.
    EXPECT_EQ(*parse_log_stamp("2026-01-01 00:00:01.000") - *parse_log_stamp("2026-01-01 00:00:00.000"), 1000);
}

// A log, oldest line first, and how many of its stream errors are recent.
struct CountCase {
    const char* name;
    std::vector<std::string> lines;
    std::uint64_t expected;
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamErrorCountTest : public ::testing::TestWithParam<CountCase> {};

// The walk goes from the last line upwards and ends at the first stream error older than the cut,
// so errors above that one are not reached whatever their stamps say.
TEST_P(StreamErrorCountTest, CountsTheLastTenMinutesFromTheNewestLine)
{
    EXPECT_EQ(count(GetParam().lines), GetParam().expected);
}

// In three_recent_an_older_and_a_broken the walk passes the broken stamp, counts the errors at 1,
// 2 and 9 minutes, ignores the reconnecting line and stops at 11 minutes, giving 3. In
// walk_stops_at_the_first_older it counts the 2-minute error and stops at 30 minutes, so the
// 1-minute error above is missed. A line that is no stream error does not stop the walk even when
// it is an hour old. The cut itself is inclusive: 600,000 ms counts, 600,001 ms does not.
INSTANTIATE_TEST_SUITE_P(
    Logs, StreamErrorCountTest,
    ::testing::Values(
        CountCase{"none", {line_at(1s, "STREAM: connected")}, 0},
        CountCase{"stamp_at_the_cut_counts", {line_at(600s, "STREAM ERROR: x")}, 1},
        CountCase{"a_millisecond_older_does_not", {line_at(600001ms, "STREAM ERROR: x")}, 0},
        CountCase{
            "three_recent_an_older_and_a_broken",
            {line_at(20min, "STREAM ERROR: newer stamp above the older one"), line_at(11min, "STREAM ERROR: older"),
             line_at(9min, "STREAM ERROR: a"), line_at(5min, "STREAM: reconnecting"), line_at(2min, "STREAM ERROR: b"),
             line_at(1min, "STREAM ERROR: c"), "[2026-99-01 00:00:00.000] STREAM ERROR: broken stamp"},
            3},
        CountCase{"walk_stops_at_the_first_older",
                  {line_at(1min, "STREAM ERROR: out of order, above"), line_at(30min, "STREAM ERROR: old"),
                   line_at(2min, "STREAM ERROR: counted")},
                  1},
        CountCase{"lines_not_starting_with_a_stamp_are_passed",
                  {line_at(1min, "STREAM ERROR: counted"), " [x] STREAM ERROR", "STREAM ERROR [no stamp]",
                   "[2026-01-01 00:00:00.000 STREAM ERROR no closing bracket", "[] STREAM ERROR"},
                  1},
        CountCase{"other_lines_do_not_stop_the_walk",
                  {line_at(3min, "STREAM ERROR: a"), line_at(1h, "STREAM: started"), line_at(1min, "STREAM ERROR: b")},
                  2},
        CountCase{"future_stamps_count", {line_at(-5min, "STREAM ERROR: clock set back")}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The newest line holding either of the texts wins, whatever the order in which the texts are
// given, and the limit counts characters, not bytes.
TEST(NewestLineTest, TakesTheNewestMatchCutByCharacters)
{
    const std::string emoji = "\xF0\x9F\x93\x9E";  // four bytes, one character
    std::string long_popup = "[2026-01-01 00:00:00.000] POPUP CREATE: ";
    for (int i = 0; i < 200; ++i)
        long_popup += emoji;
    const std::vector<std::string> lines = {"[a] POPUP CREATE: first", long_popup, "[b] popup_shown later",
                                            "[c] STREAM: unrelated"};
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    // At 21 characters this line is below the limit of 140 and comes back whole.
    EXPECT_EQ(newest_line_containing(views, {"POPUP CREATE", "popup_shown"}, 140), "[b] popup_shown later");
    // Leaves out the last two lines, so that the long popup line becomes the newest match.
    const std::vector<std::string_view> older(views.begin(), views.begin() + 2);
    const auto cut = newest_line_containing(older, {"POPUP CREATE", "popup_shown"}, 140);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, first_characters(long_popup, 140));
    EXPECT_TRUE(is_valid_utf8(*cut));
    // The prefix up to the first emoji is 40 ASCII characters, which leaves 100 of the 140 for
    // emoji of four bytes each: 440 bytes.
    EXPECT_EQ(cut->size(), 40u + 100u * 4u);
    // No match gives no value, not an empty string.
    EXPECT_FALSE(newest_line_containing(views, {"REACHABILITY_PROBE summary"}, 220));
}

TEST(LogTailTest, KeepsTheLast500Lines)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= 700; ++i)
        lines.push_back("line " + std::to_string(i));
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    const std::string tail = log_tail(views);
    EXPECT_TRUE(tail.starts_with("line 201\nline 202\n")) << tail.substr(0, 30);
    EXPECT_TRUE(tail.ends_with("\nline 700"));
    // Feeds only join the lines: 500 lines have 499 between them and none at the end.
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 499);
    EXPECT_EQ(log_tail({}), "");
}

// A single line and the tail expected of it; with one line the 500-line limit plays no part and
// only the size cap acts.
struct TailCase {
    const char* name;
    std::string text;  // one line
    std::string expected;
};

void PrintTo(const TailCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

class LogTailCapTest : public ::testing::TestWithParam<TailCase> {};

// Text of up to 60,000 bytes stays whole. Longer text is cut to its last 60,000 characters, so a
// result with multi-byte characters may be larger than 60,000 bytes.
TEST_P(LogTailCapTest, CapsBytesButCutsCharacters)
{
    const std::vector<std::string_view> views = {GetParam().text};
    const std::string tail = log_tail(views);
    EXPECT_EQ(tail.size(), GetParam().expected.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, up to 240,000 bytes
    // each, on a failure.
    EXPECT_TRUE(tail == GetParam().expected);
    EXPECT_TRUE(is_valid_utf8(tail));
}

// Four bytes for one character, so that byte counts and character counts come apart.
const std::string kEmoji = "\xF0\x9F\x98\x80";

// In cut_through_an_emoji the text has 60,004 bytes but 60,001 characters. Counting 60,000 bytes
// back would land on the emoji's last byte; counting characters drops just the "x" and keeps
// 60,003 bytes. In mixed_keeps_characters there are 30,001 + 30,000 characters, one too many, so
// one emoji goes.
INSTANTIATE_TEST_SUITE_P(
    Caps, LogTailCapTest,
    ::testing::Values(TailCase{"exactly_60000_bytes_whole", repeated("a", 60000), repeated("a", 60000)},
                      TailCase{"70000_ascii_bytes_keep_the_last_60000", repeated("a", 10000) + repeated("b", 60000),
                               repeated("b", 60000)},
                      // 60000 characters in 240000 bytes: over the byte cap, yet kept whole.
                      TailCase{"60000_emoji_kept_whole", repeated(kEmoji, 60000), repeated(kEmoji, 60000)},
                      // The cut falls inside an emoji's bytes: the whole emoji goes or stays.
                      TailCase{"cut_through_an_emoji", "x" + kEmoji + repeated("y", 59999),
                               kEmoji + repeated("y", 59999)},
                      TailCase{"mixed_keeps_characters", repeated(kEmoji, 30001) + repeated("z", 30000),
                               repeated(kEmoji, 30000) + repeated("z", 30000)}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader has no error result: each failure below gives the empty text, which callers cannot
// tell from an empty log.
TEST(ReadLogTextTest, AnUnreadableOrBrokenLogCountsAsEmpty)
{
    test::TempDataDir dir;
    const std::string path = dir.path() + "/quendal.log";
    // Nothing has been written at this path yet.
    EXPECT_EQ(read_log_text(path), "");
    EXPECT_EQ(read_log_text(""), "");
    test::write_file(path, "[x] fine \xC3\xA9\n");
    EXPECT_EQ(read_log_text(path), "[x] fine \xC3\xA9\n");
    // The byte C3 opens a two-byte character but a line feed follows, so the text is not valid
    // UTF-8. The whole text is given up, including the good first line.
    test::write_file(path, "[x] fine\n[y] broken \xC3\n");
    EXPECT_EQ(read_log_text(path), "");
    EXPECT_EQ(read_log_text(dir.path()), "") << "a folder is no log";
}

}  // namespace
}  // namespace quendal
