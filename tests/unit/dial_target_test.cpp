#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calldata/dial_target.h"

namespace quendal {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct DialCase {
    std::string name;
    std::string text;
    std::string region;
    std::string address;  // empty: refused
    std::string shown;
};

void PrintTo(const DialCase& c, std::ostream* out)
{
    *out << c.name;
}

class DialLinkTest : public ::testing::TestWithParam<DialCase> {};

// A link the desktop hands over is read to one address the platform dials, and what the user sees.
TEST_P(DialLinkTest, ReadsTheLinkToTheAddressAndItsShownForm)
{
    const DialCase& c = GetParam();
    const auto target = dial_target_of_link(c.text, c.region);
    ASSERT_TRUE(target) << target.error();
    EXPECT_EQ(target->address, c.address);
    EXPECT_EQ(target->shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Links, DialLinkTest,
    ::testing::Values(
        DialCase{"TelInternational", "tel:+44 20 7946 0958", "US", "tel:+442079460958", "+44 20 7946 0958"},
        DialCase{"TelVisualSeparators", "tel:+1-555-123-4567", "GB", "tel:+15551234567", "+1 555-123-4567"},
        DialCase{"TelNationalInTheRegion", "tel:020 7946 0958", "GB", "tel:+442079460958", "+44 20 7946 0958"},
        DialCase{"TelNationalUS", "tel:(555) 123.4567", "US", "tel:+15551234567", "+1 555-123-4567"},
        DialCase{"TelDoubleZeroPrefix", "tel:0044 20 7946 0958", "US", "tel:+442079460958", "+44 20 7946 0958"},
        DialCase{"TelPercentEncodedPlusAndSpaces", "tel:%2B44%2020%207946%200958", "US", "tel:+442079460958",
                 "+44 20 7946 0958"},
        DialCase{"TelWithSlashes", "tel://+442079460958", "US", "tel:+442079460958", "+44 20 7946 0958"},
        DialCase{"SchemeInUpperCase", "TEL:+442079460958", "US", "tel:+442079460958", "+44 20 7946 0958"},
        DialCase{"CalltoWithSlashes", "callto://+15551234567", "GB", "tel:+15551234567", "+1 555-123-4567"},
        DialCase{"CalltoPlain", "callto:5551234567", "US", "tel:+15551234567", "+1 555-123-4567"},
        DialCase{"ShortInternalNumber", "tel:1088", "US", "1088", "1088"},
        DialCase{"Sip", "sip:alice@example.com", "US", "sip:alice@example.com", "alice@example.com"},
        DialCase{"SipWithPort", "sip:+15551234567@pbx.example.com:5060", "US", "sip:+15551234567@pbx.example.com:5060",
                 "+15551234567@pbx.example.com:5060"}),
    [](const auto& info) { return info.param.name; });

struct HostileCase {
    std::string name;
    std::string link;
    std::string says;  // a part of the refusal's text
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostileLinkTest : public ::testing::TestWithParam<HostileCase> {};

// A link's text is data: anything but a phone number or a plain SIP address is refused with a text
// for the user, and nothing of it is kept to dial.
TEST_P(HostileLinkTest, IsRefusedWithATextForTheUser)
{
    const HostileCase& c = GetParam();
    const auto target = dial_target_of_link(c.link, "GB");
    ASSERT_FALSE(target) << c.name << " was read as " << target->address;
    EXPECT_THAT(target.error(), StartsWith("Not dialled: "));
    EXPECT_THAT(target.error(), HasSubstr(c.says));
    EXPECT_EQ(target.error().find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Links, HostileLinkTest,
    ::testing::Values(
        HostileCase{"ShellCommand", "tel:;rm -rf ~", "is not a phone number"},
        HostileCase{"NumberThenCommand", "tel:+442079460958;rm -rf ~", "is not a phone number"},
        HostileCase{"CommandSubstitution", "tel:$(reboot)", "is not a phone number"},
        HostileCase{"TelParameter", "tel:+15551234567;ext=12", "is not a phone number"},
        HostileCase{"TelPhoneContext", "tel:1234;phone-context=example.com", "is not a phone number"},
        HostileCase{"Overlong", "tel:+" + std::string(400, '1'), "too long"},
        HostileCase{"TooManyDigits", "tel:+1234567890123456", "is not a phone number"},
        HostileCase{"OtherSchemeHttp", "https://example.com/?tel:+15551234567", "only tel:, callto: and sip:"},
        HostileCase{"OtherSchemeSips", "sips:alice@example.com", "only tel:, callto: and sip:"},
        HostileCase{"OtherSchemeFile", "file:///etc/passwd", "only tel:, callto: and sip:"},
        HostileCase{"NoScheme", "+442079460958", "only tel:, callto: and sip:"},
        HostileCase{"EncodedNewline", "tel:+15551234567%0Arm", "characters"},
        HostileCase{"EncodedNul", "tel:+15551234567%00", "characters"},
        HostileCase{"RawNewline", "tel:+15551234567\nrm -rf ~", "characters"},
        HostileCase{"RawNul",
                    std::string("tel:+1555123\0"
                                "4567",
                                17),
                    "characters"},
        HostileCase{"DoubleEncoding", "tel:%252B15551234567", "characters"},
        HostileCase{"BrokenEncoding", "tel:+1555%G1234567", "characters"},
        HostileCase{"TruncatedEncoding", "tel:+15551234567%2", "characters"},
        HostileCase{"EncodedSemicolon", "tel:+15551234567%3Bext=1", "is not a phone number"},
        HostileCase{"NonAscii",
                    "tel:+1555\xd9\xa1"
                    "234567",
                    "characters"},
        HostileCase{"Letters", "tel:1-800-FLOWERS", "is not a phone number"},
        HostileCase{"EmptyTel", "tel:", "is not a phone number"},
        HostileCase{"OneDigit", "tel:5", "is not a phone number"},
        HostileCase{"ImpossibleNumber", "tel:+44 12", "is not a phone number that can be dialled (region GB)"},
        HostileCase{"SipParameter", "sip:alice@example.com;transport=tcp", "is not a SIP address"},
        HostileCase{"SipHeader", "sip:alice@example.com?Subject=hi", "is not a SIP address"},
        HostileCase{"SipEncodedHeader", "sip:alice@example.com%3FSubject=hi", "is not a SIP address"},
        HostileCase{"SipWithoutUser", "sip:example.com", "is not a SIP address"},
        HostileCase{"SipTwoAts", "sip:alice@evil@example.com", "is not a SIP address"},
        HostileCase{"SipDisplayName", "sip:\"Alice\" <alice@example.com>", "is not a SIP address"},
        HostileCase{"SipBadPort", "sip:alice@example.com:70000", "is not a SIP address"},
        HostileCase{"SipEmptyPort", "sip:alice@example.com:", "is not a SIP address"},
        HostileCase{"CalltoSkypeName", "callto:alice.smith", "is not a phone number"}),
    [](const auto& info) { return info.param.name; });

// The numbers the program shows (a contact's phone, the caller's number) come without a scheme; the
// same rules read them, and a scheme in front is read as a link's.
TEST(DialNumberTest, ReadsShownNumbersWithOrWithoutAScheme)
{
    const auto plain = dial_target_of_number("(555) 123-4567", "US");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->address, "tel:+15551234567");
    const auto linked = dial_target_of_number("sip:bob@example.com", "US");
    ASSERT_TRUE(linked) << linked.error();
    EXPECT_EQ(linked->address, "sip:bob@example.com");
    const auto extension = dial_target_of_number(" 1088 ", "US");
    ASSERT_TRUE(extension) << extension.error();
    EXPECT_EQ(extension->address, "1088");
    EXPECT_FALSE(dial_target_of_number("bob@example.com", "US"));
    EXPECT_FALSE(dial_target_of_number("", "US"));
}

// Two numbers whose region rule passes but whose international form is not one to dial: a national
// number too long for any network once its country code is in front (17 digits), and one with extra
// leading zeros whose form, read again, loses one (shown and dialled would differ).
TEST(DialNumberTest, RefusesANumberWhoseInternationalFormIsNotStable)
{
    for (const std::string link : {"callto:777777777734134", "tel:( 0000260588997"}) {
        const auto target = dial_target_of_link(link, "DE");
        ASSERT_FALSE(target) << link << " was read as " << target->address;
        EXPECT_THAT(target.error(), HasSubstr("is not a phone number that can be dialled (region DE)"));
    }
}

// An address the program built itself reads back to the same address, so that the confirm window
// dials exactly what it showed.
TEST(DialNumberTest, AnAddressItBuiltReadsBackToItself)
{
    for (const std::string link : {"tel:+44 20 7946 0958", "callto:5551234567", "sip:alice@example.com", "tel:1088"}) {
        const auto first = dial_target_of_link(link, "US");
        ASSERT_TRUE(first) << link;
        const auto again = dial_target_of_number(first->address, "DE");
        ASSERT_TRUE(again) << first->address << ": " << again.error();
        EXPECT_EQ(again->address, first->address);
    }
}

TEST(DialNumberTest, KnowsTheThreeSchemesOnly)
{
    EXPECT_TRUE(has_dial_scheme("tel:1"));
    EXPECT_TRUE(has_dial_scheme("CallTo:1"));
    EXPECT_TRUE(has_dial_scheme("sip:a@b"));
    EXPECT_FALSE(has_dial_scheme("sips:a@b"));
    EXPECT_FALSE(has_dial_scheme("telnet:x"));
    EXPECT_FALSE(has_dial_scheme("te"));
}

}  // namespace
}  // namespace quendal
