/*
 * Checks the texts and JSON a call is described with, then two commands that change or read its
 * state. The first groups feed literals or small tables to plain functions and share nothing
 * between tests. The last group runs on the call road fixture: a command goes in through the app,
 * and the result is read back from the registry, the log or the events the shell recorded.
 */
#include <gtest/gtest.h>

#include <limits>

#include "calls/call_record.h"
#include "calls/call_state_commands.h"
#include "core/json_fields.h"
#include "tests/support/call_road_fixture.h"

namespace quendal {
namespace {

// The text is compared only when an id is expected, so rows for rejected values leave it empty.
struct IdCase {
    const char* json;
    std::optional<std::int64_t> id;
    const char* text;  // the call id text, when there is an id
};

class CallIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(CallIdTest, OnlySigned64BitIntegersNameACall)
{
    const auto& c = GetParam();
    const auto id = json_int64(nlohmann::json::parse(c.json));
    EXPECT_EQ(id, c.id) << c.json;
    if (id) {
        EXPECT_EQ(call_id_text(*id), c.text);
    }
}

// The two accepted extremes are the ends of the signed 64-bit range, and one above the maximum is
// refused rather than wrapped to a negative id. 7.0 and 1e3 are whole numbers in value, but the
// JSON parser reads them as floating point, so they name no call either.
INSTANTIATE_TEST_SUITE_P(
    Values, CallIdTest,
    ::testing::Values(IdCase{"123", 123, "123"}, IdCase{"-5", -5, "-5"}, IdCase{"0", 0, "0"},
                      IdCase{"9223372036854775807", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
                      IdCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
                      IdCase{"9223372036854775808", std::nullopt, ""}, IdCase{"123.5", std::nullopt, ""},
                      IdCase{"7.0", std::nullopt, ""}, IdCase{"1e3", std::nullopt, ""},
                      IdCase{"\"123\"", std::nullopt, ""}, IdCase{"null", std::nullopt, ""},
                      IdCase{"true", std::nullopt, ""}));

struct CrcCase {
    const char* text;
    std::uint32_t crc;
};

class Crc32Test : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc32Test, MatchesTheGzipChecksum)
{
    EXPECT_EQ(crc32(GetParam().text), GetParam().crc);
}

// The checksum runs over bytes, not characters: the last text starts with the two UTF-8 bytes of
// one letter. No text at all gives 0.
INSTANTIATE_TEST_SUITE_P(Texts, Crc32Test,
                         ::testing::Values(CrcCase{"", 0}, CrcCase{"123456789", 0xCBF43926u}, CrcCase{"a", 3904355907u},
                                           CrcCase{"conv-1", 3736203980u}, CrcCase{"\xC3\xBCmlaut-conv", 3032703136u}));

// Zero and negative times count as no time, so 1 ms is the earliest accepted value. The latest is
// the last millisecond of year 9999; one more would need a five-digit year.
TEST(CallRecordTest, StartTimesAreUtcTexts)
{
    EXPECT_EQ(utc_millis_text(1779199387123), "2026-05-19T14:03:07.123Z");
    EXPECT_EQ(utc_millis_text(1), "1970-01-01T00:00:00.001Z");
    EXPECT_EQ(utc_millis_text(0), std::nullopt);
    EXPECT_EQ(utc_millis_text(-5), std::nullopt);
    EXPECT_EQ(utc_millis_text(253402300799999), "9999-12-31T23:59:59.999Z");
    EXPECT_EQ(utc_millis_text(253402300800000), std::nullopt);
    EXPECT_EQ(utc_seconds_text(1779199387), "2026-05-19T14:03:07Z");
}

// The comparison is on the text, so a reordered key fails here even though the JSON would mean the
// same. Keys left unset still appear, with their defaults. The tracking id ends in one backslash,
// which JSON doubles, while the apostrophe stays as it is.
TEST(CallRecordTest, SerialisesEveryKeyInDeclaredOrder)
{
    CallData call;
    call.id = -5;
    call.ext_tracking_id = "conv'\\";
    call.start_time = "2026-05-19T14:03:07Z";
    call.segments = {CallSegment{.status = "ringing", .sub_status = ""}};
    EXPECT_EQ(serialize_call_data(call),
              R"({"id":-5,"ext_tracking_id":"conv'\\","xsi_call_id":"","direction":"incoming","remote_name":"",)"
              R"("remote_number":"","start_time":"2026-05-19T14:03:07Z","segments":[{"status":"ringing",)"
              R"("sub_status":""}],"integration":[],"default_links":[],"redirect_from_name":"",)"
              R"("redirect_from_number":"","_source":"lifecycle"})");
}

// The bytes FF and FE never occur in UTF-8. The caller gets an empty text, not an exception or a
// partly written record.
TEST(CallRecordTest, TextThatIsNotUtf8SerialisesToNothing)
{
    CallData call;
    call.remote_name = "\xFF\xFE";
    EXPECT_EQ(serialize_call_data(call), "");
}

// An unset field is left out of the event, while one set to an empty text is sent as empty, so a
// receiver can tell unknown from blank.
TEST(CallRecordTest, StateEventsCarryOnlyWhatTheyKnow)
{
    EXPECT_EQ(to_json(CallStateUpdate{.status = "held", .call_id = "7"}),
              (nlohmann::json{{"status", "held"}, {"call_id", "7"}}));
    EXPECT_EQ(to_json(CallStateUpdate{
                  .status = "ringing", .call_id = "-7", .xsi_call_id = "x1", .remote_name = "", .remote_number = ""}),
              (nlohmann::json{{"status", "ringing"},
                              {"call_id", "-7"},
                              {"xsi_call_id", "x1"},
                              {"remote_name", ""},
                              {"remote_number", ""}}));
}

using CallStateCommandsTest = test::CallRoadTest;

TEST_F(CallStateCommandsTest, DismissingKeepsTheTwentyNewestOnceEach)
{
    dismiss_call(app(), "1");
    dismiss_call(app(), "2");
    dismiss_call(app(), "1");
    EXPECT_EQ(calls.dismissed_calls(), (std::vector<std::string>{"1", "2"})) << "a repeat keeps its first place";

    // Calls 3 to 21 bring the distinct ids to 21, one over the limit, so exactly one has to go.
    for (int i = 3; i <= 21; ++i)
        dismiss_call(app(), std::to_string(i));
    const auto dismissed = calls.dismissed_calls();
    ASSERT_EQ(dismissed.size(), 20u);
    EXPECT_EQ(dismissed.front(), "2") << "the oldest ages out, also when it was dismissed again";
    EXPECT_EQ(dismissed.back(), "21");
    EXPECT_TRUE(logged("DISMISS: call_id=21"));
}

// A call without a state answers nothing until an update has been sent. The id is negative, so its
// label has two hyphens: one from the prefix and one from the sign.
TEST_F(CallStateCommandsTest, AnswersTheLastStateSentOrNull)
{
    EXPECT_EQ(get_call_state(app(), "-7"), std::nullopt);
    send_call_state_update(app(), "popup--7", CallStateUpdate{.status = "ringing", .call_id = "-7"});
    EXPECT_EQ(get_call_state(app(), "-7"), "ringing");
    ASSERT_EQ(shell.emitted.size(), 1u);
    EXPECT_EQ(shell.emitted[0].label, "popup--7");
    EXPECT_EQ(shell.emitted[0].event, "call-state-update");
}

}  // namespace
}  // namespace quendal
