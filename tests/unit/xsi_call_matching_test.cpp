/*
 * Checks how one call is picked out of an XSI call list, and what the lookup writes to the log
 * while it decides. The table of lists goes through choose(), which parses a body with
 * read_xsi_calls() and hands both the body and the parsed calls to find_xsi_call_id(). The outcome
 * is a call id, no call, or a request for the calls' details, among which find_call_in_details()
 * searches by stricter rules. The remaining tests cover the digit helpers and the splitting of a
 * body into call blocks. Tests that run a lookup create a TempDataDir first and read the log while
 * it still exists.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calldata/xsi_call_matching.h"
#include "core/local_log.h"
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/temp_data_dir.h"
#include "tests/support/temp_home.h"
#include "tests/support/xsi_fixtures.h"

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

// The rows below depend on how these digits differ: kFirst has 15551110001 with a country code,
// kSecond has 5552220002 without one, and the digit 1 occurs in kFirst alone. Changing either
// number changes which rows have exactly one match.
const FakeXsiCall kFirst{.call_id = "callhalf-1:0", .ext_tracking_id = "ext-A", .remote_number = "tel:+15551110001"};
const FakeXsiCall kSecond{.call_id = "callhalf-2:0", .ext_tracking_id = "ext-B", .remote_number = "tel:5552220002"};

// Must stay below kFirst and kSecond, because objects at namespace scope in one source file are
// initialized in the order of their definitions.
const std::string kTwoCalls = calls_xml({kFirst, kSecond});

using test::xsi_fixture;

// The list read as the actions read it, then matched.
XsiLookup choose(const std::string& body, std::string_view clean_number,
                 const std::optional<std::string>& ext_tracking_id, const std::optional<std::string>& xsi_call_id)
{
    const auto list = read_xsi_calls(body);
    // An empty body has to pass here too, so it must read as a list without calls and not as an
    // error. The streamed message is evaluated only on failure, so error() is never read from a
    // successful result.
    EXPECT_TRUE(list) << list.error();
    // EXPECT_TRUE lets the function go on after a failed read, hence the empty vector in place of
    // list->calls. ASSERT_TRUE would not compile here, since it returns without a value.
    return find_xsi_call_id(body, list ? list->calls : std::vector<XsiCall>{}, clean_number, ext_tracking_id,
                            xsi_call_id);
}

// One row of the table. Rows fill the fields by position, so a new field belongs at the end with a
// default, or every row has to change.
struct MatchCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters and
    // digits.
    std::string name;
    std::string body;
    // Digits of the caller's number, or empty when no number is known.
    std::string clean_number;
    // For both ids nullopt means not known. An empty call id is skipped in the same way, as the
    // EmptyCallIdIsNotTried row shows.
    std::optional<std::string> ext_tracking_id;
    std::optional<std::string> xsi_call_id;
    // The id exactly as the list spells it, not as the caller passed it: asking for "2:0" yields
    // "callhalf-2:0". It is nullopt when the lookup picks nothing.
    std::optional<std::string> chosen;
    // True only where the list itself cannot decide but the details could, so most rows leave it
    // out.
    bool needs_details = false;
};

class FindXsiCallIdTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FindXsiCallIdTest, ChoosesOneListedCallOrNone)
{
    test::TempDataDir data_dir;
    const MatchCase& c = GetParam();
    const XsiLookup lookup = choose(c.body, c.clean_number, c.ext_tracking_id, c.xsi_call_id);
    EXPECT_EQ(lookup.call_id, c.chosen);
    // Checked for every row, so a lookup that picks a call, or refuses for good, must not ask for
    // details as well.
    EXPECT_EQ(lookup.needs_details, c.needs_details);
}

// The rows follow the order of the decision. No calls gives nothing, and a single call is taken
// without comparing. With more calls the call id is tried first, then the tracking id, then the
// number; TrackingIdPlain passes the unlisted callhalf-9:0 and so falls through to ext-B. For the
// number 15552220002 the key is 5552220002, which occurs only in kSecond, while a key found in two
// calls picks neither. Details are requested only if the list names no remote party and a tracking
// id or number is left to match; with nothing to match the answer is a plain refusal.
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
        // The external tracking id, whatever the prefix of its element.
        MatchCase{"TrackingIdPlain", kTwoCalls, "", "ext-B", "callhalf-9:0", "callhalf-2:0"},
        MatchCase{"TrackingIdPrefixed", calls_xml({kFirst, kSecond}, XsiTagStyle::Prefixed), "", "ext-B", std::nullopt,
                  "callhalf-2:0"},
        MatchCase{"TrackingIdIsCaseSensitive", kTwoCalls, "", "EXT-B", std::nullopt, std::nullopt},
        MatchCase{"TrackingIdArgumentIsNotTrimmed", kTwoCalls, "", " ext-B", std::nullopt, std::nullopt},
        MatchCase{"TrackingIdListedPadded",
                  "<Calls><call><callId>a</callId><extTrackingId> t-1 </extTrackingId></call>"
                  "<call><callId>b</callId><extTrackingId>t-2</extTrackingId></call></Calls>",
                  "", "t-1", std::nullopt, "a"},
        // The namespace decides, not the prefix: a tracking id of another namespace is not the call's.
        MatchCase{"TrackingIdOfAnotherNamespaceIsNotRead",
                  "<Calls xmlns:o='urn:o'><call><callId>a</callId><o:extTrackingId>t-2</o:extTrackingId>"
                  "<remoteParty><address>tel:+15550000001</address></remoteParty></call>"
                  "<call><callId>b</callId><remoteParty><address>tel:+15550000002</address></remoteParty></call>"
                  "</Calls>",
                  "", "t-2", std::nullopt, std::nullopt},
        // The number key: whole for 1 to 9 digits, the last 10 digits for longer numbers, compared with
        // the remote party alone.
        MatchCase{"NumberOfTenDigits", kTwoCalls, "5552220002", std::nullopt, std::nullopt, "callhalf-2:0"},
        MatchCase{"NumberWithCountryCode", kTwoCalls, "15552220002", std::nullopt, std::nullopt, "callhalf-2:0"},
        MatchCase{"NumberOfNineDigitsFound", kTwoCalls, "555222000", std::nullopt, std::nullopt, "callhalf-2:0"},
        MatchCase{"NumberOfNineDigitsMustAppearWhole", kTwoCalls, "955522200", std::nullopt, std::nullopt,
                  std::nullopt},
        MatchCase{"NumberOfFourDigits", kTwoCalls, "0002", std::nullopt, std::nullopt, "callhalf-2:0"},
        MatchCase{"NumberOfOneDigitInOneCallOnly", kTwoCalls, "1", std::nullopt, std::nullopt, "callhalf-1:0"},
        MatchCase{"NumberInUserId",
                  "<Calls><call><callId>a</callId><remoteParty><userId>4101@example.com</userId></remoteParty></call>"
                  "<call><callId>b</callId><remoteParty><userId>4102@example.com</userId></remoteParty></call></Calls>",
                  "4102", std::nullopt, std::nullopt, "b"},
        MatchCase{"NumberInName",
                  "<Calls><call><callId>a</callId><remoteParty><name>+1 555 010 9999</name></remoteParty></call>"
                  "<call><callId>b</callId><remoteParty><name>Front desk</name></remoteParty></call></Calls>",
                  "5550109999", std::nullopt, std::nullopt, "a"},
        // Each field on its own: digits of two fields run together are no number.
        MatchCase{"NumberAcrossFieldsIsNotFound",
                  "<Calls><call><callId>a</callId><remoteParty><name>555</name><address>1234</address></remoteParty>"
                  "</call><call><callId>b</callId><remoteParty><name>x</name></remoteParty></call></Calls>",
                  "5551234", std::nullopt, std::nullopt, std::nullopt},
        // Ids, uris and the document around the calls never hold the caller's number.
        MatchCase{"NumberInTheCallsOwnFieldsIsNotTheCaller",
                  "<Calls><call><callId>callhalf-5551234:0</callId><uri>/calls/5551234</uri><state>5551234</state>"
                  "<remoteParty><address>tel:+15550000001</address></remoteParty></call>"
                  "<call><callId>b</callId><remoteParty><address>tel:+15550000002</address></remoteParty></call>"
                  "</Calls>",
                  "5551234", std::nullopt, std::nullopt, std::nullopt},
        MatchCase{"TwoCallsWithTheNumberRefuse",
                  "<Calls><call><callId>a</callId><remoteParty><address>tel:+15551234567</address></remoteParty></call>"
                  "<call><callId>b</callId><remoteParty><address>5551234567</address></remoteParty></call></Calls>",
                  "5551234567", std::nullopt, std::nullopt, std::nullopt},
        // Lists that name no remote party: only the calls' details can tell.
        MatchCase{"ExtensionInTheDeclarationIsNotTheCaller", xsi_fixture("calls_ids_only_latin1_declaration.xml"),
                  "1088", std::nullopt, std::nullopt, std::nullopt, true},
        MatchCase{"DigitsOfACallIdAreNotTheCaller", xsi_fixture("calls_ids_only_digits_in_call_id.xml"), "6029",
                  std::nullopt, std::nullopt, std::nullopt, true},
        MatchCase{"TrackingIdWithAListOfIdsOnly", xsi_fixture("calls_ids_only_digits_in_call_id.xml"), "", "3304:1",
                  std::nullopt, std::nullopt, true},
        MatchCase{"CallIdWithAListOfIdsOnly", xsi_fixture("calls_ids_only_digits_in_call_id.xml"), "6029", std::nullopt,
                  "callhalf-46666031200:0", "callhalf-46666031200:0"},
        MatchCase{"NothingToMatchWithAListOfIdsOnly", xsi_fixture("calls_ids_only_digits_in_call_id.xml"), "",
                  std::nullopt, std::nullopt, std::nullopt},
        MatchCase{"FullyPrefixedListByNumber", xsi_fixture("calls_prefixed.xml"), "5553330003", std::nullopt,
                  std::nullopt, "callhalf-5102:0"},
        MatchCase{"FullyPrefixedListByTrackingId", xsi_fixture("calls_prefixed.xml"), "", "2207:1", std::nullopt,
                  "callhalf-5101:0"}),
    [](const auto& info) { return info.param.name; });

TEST(FindXsiCallIdLogTest, WritesWhatItFoundAndWhy)
{
    test::TempDataDir data_dir;
    // The call id misses and the tracking id hits, so one lookup leaves a line for the parse, the
    // fallback and the match.
    EXPECT_EQ(choose(kTwoCalls, "", std::string("ext-B"), std::string("callhalf-9:0")).call_id, "callhalf-2:0");
    const std::string log = test::read_file(log_path());
    // Known ids are written as Some("...") and missing ones as None, and the call ids appear in
    // list order.
    EXPECT_THAT(log, HasSubstr("XSI XML PARSE: found 2 callIds: [\"callhalf-1:0\", \"callhalf-2:0\"] "
                               "(ext_tracking_id=Some(\"ext-B\") xsi_call_id=Some(\"callhalf-9:0\"))\n"));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: callId callhalf-9:0 not in /calls, falling back\n"));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: matched by extTrackingId ext-B -> callId callhalf-2:0\n"));
}

TEST(FindXsiCallIdLogTest, RefusalShowsTheListShapeWithDigitsHidden)
{
    test::TempDataDir data_dir;
    // With no call id and no number, only the tracking-id stage can fail before the lookup
    // refuses.
    EXPECT_EQ(choose(kTwoCalls, "", std::string("ext-Z"), std::nullopt).call_id, std::nullopt);
    const std::string log = test::read_file(log_path());
    EXPECT_THAT(log, HasSubstr("xsi_call_id=None)"));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: extTrackingId ext-Z not found in /calls XML, falling back\n"));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: 2 active calls but neither callId, extTrackingId nor number matched, "
                               "refusing to act on an arbitrary call\n"));
    // Once after the tracking-id stage, once with the refusal.
    const std::string shape = "XSI LOOKUP SHAPE: blocks=2 first=<?xml version=\"1.0\"";
    // The second search starts one character after the first hit, otherwise it would find the same
    // entry again and prove nothing about a second one.
    const auto first = log.find(shape);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(shape, first + 1), std::string::npos);
    // Each hidden digit leaves one mark, so the eleven digits of 15551110001 become eleven marks
    // and the plus sign stays.
    EXPECT_THAT(log, HasSubstr("tel:+###########"));
    EXPECT_THAT(log, Not(HasSubstr("15551110001")));
    // Expects a backslash followed by the letter n, not a real line break: breaks in the body are
    // escaped before they reach the log.
    EXPECT_THAT(log, HasSubstr("\\n  <call>\\n")) << "the preview stays on its line";
}

TEST(FindXsiCallIdLogTest, MatchByNumberAndParseOfEmptyList)
{
    test::TempDataDir data_dir;
    EXPECT_EQ(choose(kTwoCalls, "5552220002", std::nullopt, std::nullopt).call_id, "callhalf-2:0");
    // The empty body ends the lookup with no call, yet the parse line is still written, with a
    // count of 0.
    EXPECT_EQ(choose("", "", std::nullopt, std::nullopt).call_id, std::nullopt);
    const std::string log = test::read_file(log_path());
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: matched by number -> callId callhalf-2:0\n"));
    EXPECT_THAT(log, HasSubstr("XSI XML PARSE: found 0 callIds: [] (ext_tracking_id=None xsi_call_id=None)\n"));
    // The log holds both lookups at this point, so neither a match by number nor an empty list may
    // write the shape of the body.
    EXPECT_THAT(log, Not(HasSubstr("SHAPE")));
}

TEST(FindXsiCallIdLogTest, ShapePreviewIsCutAtThreeHundredCharacters)
{
    test::TempDataDir data_dir;
    // The two callId elements take 18 characters each, 36 together, so the body is 436 characters
    // long and has to be cut.
    const std::string body = "<callId>a</callId><callId>b</callId>" + std::string(400, 'x');
    // The calls are built by hand because this body has no call elements to parse. The choice
    // rests on this vector, and the body only feeds the shape entry, so two calls without any
    // identity to match lead to a refusal.
    const std::vector<XsiCall> calls{{.call_id = "a"}, {.call_id = "b"}};
    EXPECT_EQ(find_xsi_call_id(body, calls, "", std::nullopt, std::nullopt).call_id, std::nullopt);
    const std::string log = test::read_file(log_path());
    // The count is 0 because a closing callId tag does not end a call block. The preview keeps the
    // 36 characters of markup and 264 of the 400 fillers; the line break right after them proves
    // that nothing more was written.
    const std::string expected =
        "XSI LOOKUP SHAPE: blocks=0 first=<callId>a</callId><callId>b</callId>" + std::string(300 - 36, 'x') + "\n";
    EXPECT_THAT(log, HasSubstr(expected));
}

// Input and expected output, shared by the two text helper suites below.
struct TextCase {
    std::string in;
    std::string out;
};

class RedactDigitRunsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(RedactDigitRunsTest, HidesRunsOfFourOrMoreDigits)
{
    EXPECT_EQ(redact_digit_runs(GetParam().in), GetParam().out);
}

// A run is hidden from four digits on and keeps its length: in "a123b4567c" the 123 stays and 4567
// becomes four marks. Only ASCII digits count, so the escaped multibyte characters come through
// unchanged.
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

// Digits of an extension are kept and simply appended, so "+1 555.123.4567 x12" gives 13 digits.
// The literal before "3" is split because a hex escape takes in every hex digit that follows, and
// the 3 would become part of the last byte.
INSTANTIATE_TEST_SUITE_P(Numbers, DigitsOnlyTest,
                         ::testing::Values(TextCase{"", ""}, TextCase{"(555) 123-4567", "5551234567"},
                                           TextCase{"+1 555.123.4567 x12", "1555123456712"},
                                           TextCase{"tel:+15551234567", "15551234567"},
                                           TextCase{"\xd9\xa1\xd9\xa2"
                                                    "3",
                                                    "3"},
                                           TextCase{"abc", ""}));

TEST(FindCallInDetailsTest, ActsOnlyOnExactlyOneMatch)
{
    test::TempDataDir data_dir;
    const XsiCall other{"callhalf-722:0", "3301:1", {.address = "tel:+15552220002"}};
    const XsiCall caller{"callhalf-723:0", "3302:1", {.address = "sip:1088@pbx.example.com"}};
    // Carries the same extension as caller, but in the user id instead of the address, and has no
    // tracking id.
    const XsiCall twin{"callhalf-724:0", "", {.user_id = "1088@pbx.example.com"}};
    EXPECT_EQ(find_call_in_details({other, caller}, "1088", std::nullopt), "callhalf-723:0");
    EXPECT_EQ(find_call_in_details({other, caller}, "", std::string("3301:1")), "callhalf-722:0");
    // The tracking id comes first; a tracking id that misses leaves the number to decide.
    EXPECT_EQ(find_call_in_details({other, caller}, "1088", std::string("3301:1")), "callhalf-722:0");
    // No call has the tracking id 9:9, so the number decides and finds 1088 in the address of
    // caller.
    EXPECT_EQ(find_call_in_details({other, caller}, "1088", std::string("9:9")), "callhalf-723:0");
    // Both caller and twin contain 1088, and two matches are as good as none.
    EXPECT_EQ(find_call_in_details({other, caller, twin}, "1088", std::nullopt), std::nullopt);
    // Unlike in find_xsi_call_id(), a single call is not taken for granted here: it has to match
    // as well.
    EXPECT_EQ(find_call_in_details({other}, "1088", std::nullopt), std::nullopt);
    EXPECT_EQ(find_call_in_details({}, "1088", std::nullopt), std::nullopt);
    // One log collects all the lookups above, so the lines checked next come from different calls;
    // the one naming 3 active calls belongs to the lookup that includes twin.
    const std::string log = test::read_file(log_path());
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: matched by number -> callId callhalf-723:0\n"));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: 2 calls have the number, refusing to choose one\n"));
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: 3 active calls but neither callId, extTrackingId nor number matched"));
}

TEST(FindXsiCallIdLogTest, AListOfIdsOnlyAsksForTheDetails)
{
    test::TempDataDir data_dir;
    const XsiLookup lookup =
        choose(xsi_fixture("calls_ids_only_latin1_declaration.xml"), "1088", std::nullopt, std::nullopt);
    EXPECT_TRUE(lookup.needs_details);
    const std::string log = test::read_file(log_path());
    EXPECT_THAT(log, HasSubstr("XSI LOOKUP: 2 active calls name no remote party, reading their details\n"));
    // Asking for details postpones the decision, so the log must not report a refusal yet.
    EXPECT_THAT(log, Not(HasSubstr("refusing")));
}

TEST(CallBlocksTest, EndEachBlockAtTheNearerClosingTag)
{
    // Holds three spellings of the closing tag: prefixed, upper case and mixed case. Only the
    // first block has an opening call tag, which shows that blocks are cut at closing tags alone.
    const std::string body = "<Calls><call>1</xsi:call><x>2</CALL>3</Call>tail";
    const auto blocks = call_blocks(body);
    // Stops the test on a wrong count, since the lines below index into the result.
    ASSERT_EQ(blocks.size(), 3u);
    // Text ahead of the first call stays in the first block, while "tail" after the last closing
    // tag belongs to no block.
    EXPECT_EQ(blocks[0], "<Calls><call>1</xsi:call>");
    EXPECT_EQ(blocks[1], "<x>2</CALL>");
    EXPECT_EQ(blocks[2], "3</Call>");
    // The closing callId tag must not pass for a closing call tag, so an unfinished call gives no
    // block.
    EXPECT_TRUE(call_blocks("<call><callId>a</callId>").empty());
}

// A hostile list with a great many blocks and only one kind of closing tag is read in one pass.
TEST(CallBlocksTest, AHugeListWithOneKindOfClosingTagSplitsFully)
{
    std::string body;
    for (int i = 0; i < 100000; ++i)
        body += "<call>" + std::to_string(i) + "</call>";
    // The only prefixed closing tag sits at the very end. A splitter that looked for it afresh
    // from every block would scan the rest of the body 100000 times.
    body += "<xsi:call>last</xsi:call>";
    const auto blocks = call_blocks(body);
    ASSERT_EQ(blocks.size(), 100001u);
    // Index 99999 is the last plain block, as the loop counts from 0; the prefixed one follows it
    // as number 100001.
    EXPECT_EQ(blocks[99999], "<call>99999</call>");
    EXPECT_EQ(blocks.back(), "<xsi:call>last</xsi:call>");
}

}  // namespace
}  // namespace quendal
