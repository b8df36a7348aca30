/*
 * Checks how stored JSON turns into a typed Settings, and how the phone region is found. The first
 * table feeds one JSON text per case through read_settings and compares the result member by
 * member with an expected Settings. The second gives two locale texts straight to
 * desktop_phone_region, without touching the environment. The last test joins both halves:
 * phone_region_of prefers the region in the settings and otherwise uses the desktop's.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "core/phone_region.h"
#include "core/settings_file.h"

namespace quendal {
namespace {

using nlohmann::json;

// What one stored settings text reads as; a member left at its default is checked as the default.
struct ReaderCase {
    // Becomes the suffix of the test's name through the generator at the end of the table, so it
    // must be unique there and hold only letters, digits and underscores.
    const char* name;
    std::string text;
    Settings expected;

    friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name << ": " << c.text; }
};

// Builds an expected value by starting from the default Settings and letting the callback change
// it in place. A case so names just the members that differ, and a changed default in Settings
// carries over to the whole table.
Settings with(auto change)
{
    Settings s;
    change(s);
    return s;
}

class SettingsReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(SettingsReaderTest, ReadsEveryKeyWithItsDefault)
{
    const auto& c = GetParam();
    // The text of a case must itself be valid JSON, or parse throws before read_settings is
    // reached. Unparsable files are handled earlier, by load_settings.
    const Settings read = read_settings(json::parse(c.text));
    // Members are compared one at a time, so a failure names the member that is wrong. A member
    // added to Settings stays unchecked until it gets a line here.
    EXPECT_EQ(read.wrap_up_seconds, c.expected.wrap_up_seconds);
    EXPECT_EQ(read.show_outgoing, c.expected.show_outgoing);
    EXPECT_EQ(read.show_internal, c.expected.show_internal);
    EXPECT_EQ(read.remote_logs, c.expected.remote_logs);
    EXPECT_EQ(read.remember_popup_position, c.expected.remember_popup_position);
    EXPECT_EQ(read.popup_corner, c.expected.popup_corner);
    // A stored 0 and a missing key read alike here, since the monitor_0 case expects the plain
    // defaults.
    EXPECT_EQ(read.display_monitor, c.expected.display_monitor);
    EXPECT_EQ(read.phone_region, c.expected.phone_region);
    EXPECT_EQ(read.ringing_calls, c.expected.ringing_calls);
    // Derived from the wait, not stored: exactly -1 keeps popups. A stored -5 is read back as -5,
    // yet keeps_popups() must be false for it.
    EXPECT_EQ(read.keeps_popups(), c.expected.wrap_up_seconds == -1);
}

// The largest value wrap_up_seconds can hold, 9223372036854775807; the table also stores the
// number one above it, which must read as 0.
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();

// An expected value of {} means the stored value was ignored and the default stands. How the JSON
// number is written matters: 1e2 and -1.0 parse as floating point, so they are refused although
// they equal whole numbers, and 9223372036854775808 parses as unsigned and does not fit the signed
// range. The monitor takes the whole unsigned range, so 18446744073709551615 is kept. The
// show_internal default differs from the stored one: a fresh settings file says true, but an
// object without the key reads as false.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReaderTest,
    ::testing::Values(
        // Absent keys and stored values that are not an object give every default.
        ReaderCase{"empty_object", "{}", {}}, ReaderCase{"array", "[15]", {}}, ReaderCase{"null", "null", {}},
        ReaderCase{"number", "7", {}}, ReaderCase{"text", R"("wrap_up_seconds")", {}},
        ReaderCase{"unknown_keys_only", R"({"x": {"wrap_up_seconds": 5}})", {}},
        // The stored defaults read as the defaults, except that they show internal calls.
        ReaderCase{"stored_defaults",
                   R"({"ringtone_enabled": true, "ringtone_type": "classic", "ringtone_volume": 70,
                       "show_outgoing": true, "show_internal": true, "popup_position": "bottom-right",
                       "remote_logs": true, "default_device": "", "wrap_up_seconds": 0, "link_open_mode": "tab"})",
                   with([](Settings& s) { s.show_internal = true; })},

        // wrap_up_seconds: any integer of the signed 64-bit range; anything else is 0.
        ReaderCase{"wrap_up_15", R"({"wrap_up_seconds": 15})", with([](Settings& s) { s.wrap_up_seconds = 15; })},
        ReaderCase{"wrap_up_keep", R"({"wrap_up_seconds": -1})", with([](Settings& s) { s.wrap_up_seconds = -1; })},
        ReaderCase{"wrap_up_negative", R"({"wrap_up_seconds": -5})", with([](Settings& s) { s.wrap_up_seconds = -5; })},
        ReaderCase{"wrap_up_int64_max", R"({"wrap_up_seconds": 9223372036854775807})",
                   with([](Settings& s) { s.wrap_up_seconds = kInt64Max; })},
        ReaderCase{"wrap_up_int64_min", R"({"wrap_up_seconds": -9223372036854775808})",
                   with([](Settings& s) { s.wrap_up_seconds = std::numeric_limits<std::int64_t>::min(); })},
        ReaderCase{"wrap_up_above_int64", R"({"wrap_up_seconds": 9223372036854775808})", {}},
        ReaderCase{"wrap_up_fraction", R"({"wrap_up_seconds": 1.5})", {}},
        ReaderCase{"wrap_up_exponent", R"({"wrap_up_seconds": 1e2})", {}},
        ReaderCase{"wrap_up_minus_one_as_fraction", R"({"wrap_up_seconds": -1.0})", {}},
        ReaderCase{"wrap_up_text", R"({"wrap_up_seconds": "5"})", {}},
        ReaderCase{"wrap_up_keep_as_text", R"({"wrap_up_seconds": "-1"})", {}},
        ReaderCase{"wrap_up_null", R"({"wrap_up_seconds": null})", {}},
        ReaderCase{"wrap_up_bool", R"({"wrap_up_seconds": true})", {}},

        // The flags: only a JSON boolean counts.
        ReaderCase{"outgoing_off", R"({"show_outgoing": false})", with([](Settings& s) { s.show_outgoing = false; })},
        ReaderCase{"outgoing_text_false", R"({"show_outgoing": "false"})", {}},
        ReaderCase{"outgoing_zero", R"({"show_outgoing": 0})", {}},
        ReaderCase{"internal_on", R"({"show_internal": true})", with([](Settings& s) { s.show_internal = true; })},
        ReaderCase{"internal_text_true", R"({"show_internal": "true"})", {}},
        ReaderCase{"internal_one", R"({"show_internal": 1})", {}},
        ReaderCase{"remote_logs_off", R"({"remote_logs": false})", with([](Settings& s) { s.remote_logs = false; })},
        ReaderCase{"remote_logs_null", R"({"remote_logs": null})", {}},
        ReaderCase{"remote_logs_zero", R"({"remote_logs": 0})", {}},

        // popup_position: the exact texts only.
        ReaderCase{"remember", R"({"popup_position": "remember"})",
                   with([](Settings& s) { s.remember_popup_position = true; })},
        ReaderCase{"bottom_left", R"({"popup_position": "bottom-left"})",
                   with([](Settings& s) { s.popup_corner = PopupCorner::BottomLeft; })},
        ReaderCase{"top_right", R"({"popup_position": "top-right"})",
                   with([](Settings& s) { s.popup_corner = PopupCorner::TopRight; })},
        ReaderCase{"top_left", R"({"popup_position": "top-left"})",
                   with([](Settings& s) { s.popup_corner = PopupCorner::TopLeft; })},
        ReaderCase{"bottom_right", R"({"popup_position": "bottom-right"})", {}},
        ReaderCase{"position_other_case", R"({"popup_position": "Top-Left"})", {}},
        ReaderCase{"position_padded", R"({"popup_position": " remember"})", {}},
        ReaderCase{"position_number", R"({"popup_position": 2})", {}},

        // display_monitor: a non-negative integer.
        ReaderCase{"monitor_1", R"({"display_monitor": 1})", with([](Settings& s) { s.display_monitor = 1; })},
        ReaderCase{"monitor_0", R"({"display_monitor": 0})", {}},
        ReaderCase{"monitor_negative", R"({"display_monitor": -1})", {}},
        ReaderCase{"monitor_fraction", R"({"display_monitor": 1.5})", {}},
        ReaderCase{"monitor_text", R"({"display_monitor": "1"})", {}},
        ReaderCase{"monitor_null", R"({"display_monitor": null})", {}},
        ReaderCase{"monitor_uint64_max", R"({"display_monitor": 18446744073709551615})",
                   with([](Settings& s) { s.display_monitor = static_cast<std::size_t>(UINT64_MAX); })},

        // phone_region: a two-letter region code, read upper case; anything else is the desktop's.
        ReaderCase{"region_gb", R"({"phone_region": "GB"})", with([](Settings& s) { s.phone_region = "GB"; })},
        ReaderCase{"region_lower_case", R"({"phone_region": "de"})", with([](Settings& s) { s.phone_region = "DE"; })},
        ReaderCase{"region_empty", R"({"phone_region": ""})", {}},
        ReaderCase{"region_three_letters", R"({"phone_region": "GBR"})", {}},
        ReaderCase{"region_padded", R"({"phone_region": " GB"})", {}},
        ReaderCase{"region_digits", R"({"phone_region": "44"})", {}},
        ReaderCase{"region_non_ascii", R"({"phone_region": "ÉS"})", {}},
        ReaderCase{"region_number", R"({"phone_region": 44})", {}},
        ReaderCase{"region_null", R"({"phone_region": null})", {}},
        // ringing_calls: one of three words; anything else leaves the choice to the program.
        ReaderCase{"ringing_popup", R"({"ringing_calls": "popup"})",
                   with([](Settings& s) { s.ringing_calls = RingingCalls::Popup; })},
        ReaderCase{"ringing_both", R"({"ringing_calls": "popup_and_notification"})",
                   with([](Settings& s) { s.ringing_calls = RingingCalls::PopupAndNotification; })},
        ReaderCase{"ringing_notification", R"({"ringing_calls": "notification_only"})",
                   with([](Settings& s) { s.ringing_calls = RingingCalls::NotificationOnly; })},
        ReaderCase{"ringing_upper_case", R"({"ringing_calls": "POPUP"})", {}},
        ReaderCase{"ringing_empty", R"({"ringing_calls": ""})", {}},
        ReaderCase{"ringing_number", R"({"ringing_calls": 1})", {}},
        ReaderCase{"ringing_object", R"({"ringing_calls": {"popup": true}})", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two locale texts and the region they must give; an empty text stands for a locale that is not
// set.
struct LocaleCase {
    std::string lc_telephone;
    std::string lang;
    std::string region;
};

class DesktopPhoneRegionTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(DesktopPhoneRegionTest, ComesFromTheTelephoneLocaleThenTheLanguage)
{
    // The telephone locale is the first argument and has priority; both texts are printed on
    // failure because the cases have no names of their own.
    EXPECT_EQ(desktop_phone_region(GetParam().lc_telephone, GetParam().lang), GetParam().region)
        << GetParam().lc_telephone << " / " << GetParam().lang;
}

// The region is the two letters after the underscore, with any encoding or modifier cut off:
// "de_AT@euro" gives AT, and "fr_ca.utf8" gives CA in upper case. A telephone locale without a
// usable region does not end the search: "en" with "pt_BR" gives BR, and "C.UTF-8" with
// "en_IE.UTF-8" gives IE. "es_419" has digits and "x_Y1" a letter and a digit, so neither counts,
// and when both texts fail the answer is US.
INSTANTIATE_TEST_SUITE_P(Locales, DesktopPhoneRegionTest,
                         ::testing::Values(LocaleCase{"", "en_GB.UTF-8", "GB"},
                                           LocaleCase{"de_DE.UTF-8", "en_GB.UTF-8", "DE"},
                                           LocaleCase{"hi_IN", "", "IN"}, LocaleCase{"", "de_AT@euro", "AT"},
                                           LocaleCase{"fr_ca.utf8", "", "CA"}, LocaleCase{"C", "POSIX", "US"},
                                           LocaleCase{"", "", "US"}, LocaleCase{"C.UTF-8", "en_IE.UTF-8", "IE"},
                                           LocaleCase{"es_419.UTF-8", "", "US"}, LocaleCase{"en", "pt_BR", "BR"},
                                           LocaleCase{"_", "x_Y1", "US"}));

TEST(PhoneRegionTest, TheChosenRegionWinsOverTheDesktops)
{
    Settings chosen;
    // Differs from the US that the test environment would give, so the check cannot pass by
    // falling through to the desktop's region.
    chosen.phone_region = "IN";
    EXPECT_EQ(phone_region_of(chosen), "IN");
    // The unit tests run with LC_TELEPHONE set to en_US.
    EXPECT_EQ(phone_region_of(Settings{}), "US");
}

}  // namespace
}  // namespace quendal
