/*
 * Checks which number parse_upload_offset() reads from a text, and what a newly made AppState
 * holds. A table of texts and expected numbers feeds one parameterized test, so another case is
 * one more entry.
 */
#include <gtest/gtest.h>

#include "core/app_state.h"

namespace quendal {
namespace {

struct OffsetCase {
    const char* text;
    std::uint64_t expected;

    // GoogleTest finds this by argument-dependent lookup and names a failing case by its text.
    friend void PrintTo(const OffsetCase& c, std::ostream* os) { *os << '[' << c.text << ']'; }
};

class UploadOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(UploadOffsetTest, ReadsTheShippedLineCount)
{
    EXPECT_EQ(parse_upload_offset(GetParam().text), GetParam().expected) << "text: [" << GetParam().text << "]";
}

// White space around the number and one leading plus are accepted. Anything else that is not a
// digit makes the whole text 0, so "17a" does not count as 17. The largest 64-bit value is still
// read, and one more gives 0 instead of wrapping or stopping at the maximum.
INSTANTIATE_TEST_SUITE_P(Texts, UploadOffsetTest,
                         ::testing::Values(OffsetCase{"", 0}, OffsetCase{"17", 17}, OffsetCase{"  17 \n", 17},
                                           OffsetCase{"\t+17\r\n", 17}, OffsetCase{"+", 0}, OffsetCase{"-", 0},
                                           OffsetCase{"-5", 0}, OffsetCase{"1.5", 0}, OffsetCase{"17a", 0},
                                           OffsetCase{"1 7", 0}, OffsetCase{"++17", 0},
                                           OffsetCase{"18446744073709551615", 18446744073709551615ull},
                                           OffsetCase{"18446744073709551616", 0},
                                           OffsetCase{"123456789012345678901", 0}, OffsetCase{"0", 0},
                                           OffsetCase{"007", 7}));

TEST(AppStateTest, StartsWithTheLoadedSessionAndEmptyMembers)
{
    Session session;
    session.session_token = "t";
    // The two numbers differ, so swapped arguments would fail the checks below.
    AppState state("/data/quendal", session, 1'700'000'000, 42);

    EXPECT_EQ(state.data_dir, "/data/quendal");
    EXPECT_EQ(state.session.get()->session_token, "t");
    EXPECT_EQ(state.started_at.get(), 1'700'000'000u);
    EXPECT_EQ(state.log_upload_offset.get(), 42u);
    EXPECT_FALSE(state.polling_enabled.get());
    EXPECT_EQ(state.stream_generation.load(), 0u);
    EXPECT_FALSE(state.last_frame_at.get().has_value());
}

}  // namespace
}  // namespace quendal
