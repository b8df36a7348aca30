#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calldata/xsi_call_matching.h"
#include "core/local_log.h"
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

using test::FakeXsiCall;
using test::XsiTagStyle;
using ::testing::HasSubstr;
using ::testing::Not;

std::string calls_xml(const std::vector<FakeXsiCall>& calls, XsiTagStyle style = XsiTagStyle::Plain)
{
    return test::xsi_calls_xml(calls, style).toStdString();
}

const FakeXsiCall kFirst{.call_id = "callhalf-1:0", .ext_tracking_id = "ext-A", .remote_number = "tel:+15551110001"};
const FakeXsiCall kSecond{.call_id = "callhalf-2:0", .ext_tracking_id = "ext-B", .remote_number = "tel:5552220002"};

const std::string kTwoCalls = calls_xml({kFirst, kSecond});

struct MatchCase {
    std::string name;
    std::string body;
    std::string clean_number;
    std::optional<std::string> ext_tracking_id;
    std::optional<std::string> xsi_call_id;
    std::optional<std::string> chosen;
};

class FindXsiCallIdTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FindXsiCallIdTest, ChoosesOneListedCallOrNone)
{
    test::TempDataDir data_dir;
    const MatchCase& c = GetParam();
    EXPECT_EQ(find_xsi_call_id(c.body, c.clean_number, c.ext_tracking_id, c.xsi_call_id), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FindXsiCallIdTest,
    ::testing::Values(
        MatchCase{"EmptyBody", "", "5551110001", "ext-A", "callhalf-1:0", std::nullopt},
        MatchCase{"NoCalls", calls_xml({}), "5551110001", "ext-A", "callhalf-1:0", std::nullopt},
        MatchCase{"OneCallNothingKnown", calls_xml({kFirst}), "", std::nullopt, std::nullopt, "callhalf-1:0"},
        // One listed call is chosen even when every identity points elsewhere.
        MatchCase{"OneCallOtherIdentities", calls_xml({kFirst}), "9998887777", "ext-Z", "callhalf-9:0", "callhalf-1:0"},
        MatchCase{"TwoCallsNothingKnown", kTwoCalls, "", std::nullopt, std::nullopt, std::nullopt},
        MatchCase{"TwoCallsNothingMatches", kTwoCalls, "9998887777", "ext-Z", "callhalf-9:0", std::nullopt},
        // The XSI call id, with and without "callhalf-" prefixes.
        MatchCase{"CallIdAsListed", kTwoCalls, "", std::nullopt, "callhalf-2:0", "callhalf-2:0"},
        MatchCase{"CallIdWithoutPrefix", kTwoCalls, "", std::nullopt, "2:0", "callhalf-2:0"},
        MatchCase{"CallIdWithPrefixTwice", kTwoCalls, "", std::nullopt, "callhalf-callhalf-2:0", "callhalf-2:0"},
        MatchCase{"CallIdPadded", kTwoCalls, "", std::nullopt, " callhalf-2:0\n", "callhalf-2:0"},
        MatchCase{"CallIdWinsOverTrackingAndNumber", kTwoCalls, "5551110001", "ext-A", "callhalf-2:0", "callhalf-2:0"},
        MatchCase{"EmptyCallIdIsNotTried", kTwoCalls, "", "ext-B", "", "callhalf-2:0"},
        // The external tracking id, plain and prefixed.
        MatchCase{"TrackingIdPlain", kTwoCalls, "", "ext-B", "callhalf-9:0", "callhalf-2:0"},
        MatchCase{"TrackingIdPrefixed", calls_xml({kFirst, kSecond}, XsiTagStyle::Prefixed), "", "ext-B", std::nullopt,
                  "callhalf-2:0"},
        MatchCase{"TrackingIdIsCaseSensitive", kTwoCalls, "", "EXT-B", std::nullopt, std::nullopt},
        MatchCase{"TrackingIdArgumentIsNotTrimmed", kTwoCalls, "", " ext-B", std::nullopt, std::nullopt},
        MatchCase{"TrackingIdListedPadded",
                  "<Calls><call><callId>a</callId><extTrackingId> t-1 </extTrackingId></call>"
                  "<call><callId>b</callId><extTrackingId>t-2</extTrackingId></call></Calls>",
                  "", "t-1", std::nullopt, "a"},
        // Only the prefixed form is compared when it holds text; the plain one when it is empty.
        MatchCase{"PrefixedFormComesFirst",
                  "<Calls><call><callId>a</callId><xsi:extTrackingId>t-1</xsi:extTrackingId>"
                  "<extTrackingId>t-2</extTrackingId></call><call><callId>b</callId></call></Calls>",
                  "", "t-2", std::nullopt, std::nullopt},
        MatchCase{"EmptyPrefixedFormGivesWayToPlain",
                  "<Calls><call><callId>a</callId><xsi:extTrackingId> </xsi:extTrackingId>"
                  "<extTrackingId>t-2</extTrackingId></call><call><callId>b</callId></call></Calls>",
                  "", "t-2", std::nullopt, "a"},
        // A tracking id in a block without a callId goes on to the number stage.
        MatchCase{"TrackingIdInBlockWithoutCallId",
                  "<Calls><call><extTrackingId>t-1</extTrackingId></call><call><callId>a</callId></call>"
                  "<call><callId>b</callId><n>5550001111</n></call></Calls>",
                  "5550001111", "t-1", std::nullopt, "b"},
        // The number key: whole for 1 to 9 digits, the last 10 digits for longer numbers.
        MatchCase{"NumberOfTenDigits", kTwoCalls, "5552220002", std::nullopt, std::nullopt, "callhalf-2:0"},
        MatchCase{"NumberWithCountryCode", kTwoCalls, "15552220002", std::nullopt, std::nullopt, "callhalf-2:0"},
        MatchCase{"NumberOfNineDigitsFound", kTwoCalls, "555222000", std::nullopt, std::nullopt, "callhalf-2:0"},
        MatchCase{"NumberOfNineDigitsMustAppearWhole", kTwoCalls, "955522200", std::nullopt, std::nullopt,
                  std::nullopt},
        MatchCase{"NumberOfFourDigits", kTwoCalls, "0002", std::nullopt, std::nullopt, "callhalf-2:0"},
        MatchCase{"NumberOfOneDigitHitsTheFirstBlockWithIt", kTwoCalls, "1", std::nullopt, std::nullopt,
                  "callhalf-1:0"},
        MatchCase{"NumberAcrossAdjacentFields",
                  "<Calls><call><callId>a</callId></call><call><callId>b</callId><x>555</x><y>1234</y></call></Calls>",
                  "5551234", std::nullopt, std::nullopt, "b"},
        MatchCase{"NumberInBlockWithoutCallIdIsSkipped",
                  "<Calls><call><n>5551234</n></call><call><callId>a</callId></call>"
                  "<call><callId>b</callId><n>5551234</n></call></Calls>",
                  "5551234", std::nullopt, std::nullopt, "b"},
        // Trimming and tag forms of the callId element and the call blocks.
        MatchCase{"ListedCallIdIsTrimmed", "<Calls><call><callId>\n  x:1 \t</callId></call></Calls>", "", std::nullopt,
                  std::nullopt, "x:1"},
        MatchCase{"UnicodeWhiteSpaceIsTrimmed", "<callId>\xc2\xa0x:1\xe3\x80\x80</callId>", "", std::nullopt, "x:1",
                  "x:1"},
        MatchCase{"BlankCallIdIsNotCounted",
                  "<Calls><call><callId> </callId></call><call><callId>b</callId></call></Calls>", "", std::nullopt,
                  std::nullopt, "b"},
        MatchCase{"BlankFirstCallIdHidesALaterOneInItsBlock",
                  "<Calls><call><callId> </callId><callId>a</callId><n>5551234</n></call>"
                  "<call><callId>b</callId></call></Calls>",
                  "5551234", std::nullopt, std::nullopt, std::nullopt},
        MatchCase{"ClosingCallTagInCapitalsEndsABlock",
                  "<Calls><call><callId>a</callId></CALL><call><callId>b</callId><n>5551234</n></Call></Calls>",
                  "5551234", std::nullopt, std::nullopt, "b"},
        MatchCase{"CallIdTagInOtherCaseIsNotACallId",
                  "<Calls><call><CallId>a</CallId></call><call><callId>b</callId></call></Calls>", "", std::nullopt,
                  std::nullopt, "b"},
        MatchCase{"UnclosedCallIdEndsTheScan", "<Calls><call><callId>a</callId></call><call><callId>b</call></Calls>",
                  "", std::nullopt, std::nullopt, "a"}),
    [](const auto& info) { return info.param.name; });

TEST(FindXsiCallIdLogTest, WritesWhatItFoundAndWhy)
{
    test::TempDataDir data_dir;
    EXPECT_EQ(find_xsi_call_id(kTwoCalls, "", std::string("ext-B"), std::string("callhalf-9:0")), "callhalf-2:0");
    const std::string log = test::read_file(log_path());
    EXPECT_THAT(log, HasSubstr("XSI XML PARSE: found 2 callIds: [\"callhalf-1:0\", \"callhalf-2:0\"] "
                               "(ext_tracking_id=Some(\"ext-B\") xsi_call_id=Some(\"callhalf-9:0\"))\n"));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: callId callhalf-9:0 not in /calls, falling back\n"));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: matched by extTrackingId ext-B -> callId callhalf-2:0\n"));
}

TEST(FindXsiCallIdLogTest, RefusalShowsTheListShapeWithDigitsHidden)
{
    test::TempDataDir data_dir;
    EXPECT_EQ(find_xsi_call_id(kTwoCalls, "", std::string("ext-Z"), std::nullopt), std::nullopt);
    const std::string log = test::read_file(log_path());
    EXPECT_THAT(log, HasSubstr("xsi_call_id=None)"));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: extTrackingId ext-Z not found in /calls XML, falling back\n"));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: 2 active calls but neither callId, extTrackingId nor number matched, "
                               "refusing to act on an arbitrary call\n"));
    // Once after the tracking-id stage, once with the refusal.
    const std::string shape = "XSI LOOKUP SHAPE: blocks=2 first=<?xml version=\"1.0\"";
    const auto first = log.find(shape);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(shape, first + 1), std::string::npos);
    EXPECT_THAT(log, HasSubstr("tel:+###########"));
    EXPECT_THAT(log, Not(HasSubstr("15551110001")));
    EXPECT_THAT(log, HasSubstr("\\n  <call>\\n")) << "the preview stays on its line";
}

TEST(FindXsiCallIdLogTest, MatchByNumberAndParseOfEmptyList)
{
    test::TempDataDir data_dir;
    EXPECT_EQ(find_xsi_call_id(kTwoCalls, "5552220002", std::nullopt, std::nullopt), "callhalf-2:0");
    EXPECT_EQ(find_xsi_call_id("", "", std::nullopt, std::nullopt), std::nullopt);
    const std::string log = test::read_file(log_path());
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: matched by number -> callId callhalf-2:0\n"));
    EXPECT_THAT(log, HasSubstr("XSI XML PARSE: found 0 callIds: [] (ext_tracking_id=None xsi_call_id=None)\n"));
    EXPECT_THAT(log, Not(HasSubstr("SHAPE")));
}

TEST(FindXsiCallIdLogTest, ShapePreviewIsCutAtThreeHundredCharacters)
{
    test::TempDataDir data_dir;
    const std::string body = "<callId>a</callId><callId>b</callId>" + std::string(400, 'x');
    EXPECT_EQ(find_xsi_call_id(body, "", std::nullopt, std::nullopt), std::nullopt);
    const std::string log = test::read_file(log_path());
    const std::string expected =
        "XSI LOOKUP SHAPE: blocks=0 first=<callId>a</callId><callId>b</callId>" + std::string(300 - 36, 'x') + "\n";
    EXPECT_THAT(log, HasSubstr(expected));
}

struct TextCase {
    std::string in;
    std::string out;
};

class RedactDigitRunsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(RedactDigitRunsTest, HidesRunsOfFourOrMoreDigits)
{
    EXPECT_EQ(redact_digit_runs(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Runs, RedactDigitRunsTest,
                         ::testing::Values(TextCase{"", ""}, TextCase{"123", "123"}, TextCase{"1234", "####"},
                                           TextCase{"a123b4567c", "a123b####c"}, TextCase{"12345678901", "###########"},
                                           TextCase{"tel:+15551234567</a>", "tel:+###########</a>"},
                                           TextCase{"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4 12",
                                                    "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4 12"},
                                           TextCase{"caf\xc3\xa9 2024", "caf\xc3\xa9 ####"}));

class DigitsOnlyTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DigitsOnlyTest, KeepsAsciiDigitsInOrder)
{
    EXPECT_EQ(digits_only(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Numbers, DigitsOnlyTest,
                         ::testing::Values(TextCase{"", ""}, TextCase{"(555) 123-4567", "5551234567"},
                                           TextCase{"+1 555.123.4567 x12", "1555123456712"},
                                           TextCase{"tel:+15551234567", "15551234567"},
                                           TextCase{"\xd9\xa1\xd9\xa2"
                                                    "3",
                                                    "3"},
                                           TextCase{"abc", ""}));

TEST(FirstCallIdTest, ReadsOnlyTheFirstCallIdElement)
{
    EXPECT_EQ(first_call_id("<x><callId> a:1 </callId><callId>b</callId>"), "a:1");
    EXPECT_EQ(first_call_id("<callId>  </callId><callId>b</callId>"), std::nullopt);
    EXPECT_EQ(first_call_id("<callId>a"), std::nullopt);
    EXPECT_EQ(first_call_id("</callId><callId>a</callId>"), "a");
    EXPECT_EQ(first_call_id("no calls"), std::nullopt);
}

TEST(CallBlocksTest, EndEachBlockAtTheNearerClosingTag)
{
    const std::string body = "<Calls><call>1</xsi:call><x>2</CALL>3</Call>tail";
    const auto blocks = call_blocks(body);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], "<Calls><call>1</xsi:call>");
    EXPECT_EQ(blocks[1], "<x>2</CALL>");
    EXPECT_EQ(blocks[2], "3</Call>");
    EXPECT_TRUE(call_blocks("<call><callId>a</callId>").empty());
}

// A hostile list with a great many blocks and only one kind of closing tag is read in one pass.
TEST(CallBlocksTest, AHugeListWithOneKindOfClosingTagSplitsFully)
{
    std::string body;
    for (int i = 0; i < 100000; ++i)
        body += "<call>" + std::to_string(i) + "</call>";
    body += "<xsi:call>last</xsi:call>";
    const auto blocks = call_blocks(body);
    ASSERT_EQ(blocks.size(), 100001u);
    EXPECT_EQ(blocks[99999], "<call>99999</call>");
    EXPECT_EQ(blocks.back(), "<xsi:call>last</xsi:call>");
}

}  // namespace
}  // namespace quendal
