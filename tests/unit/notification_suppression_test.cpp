#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/local_log.h"
#include "maintenance/notification_suppression.h"
#include "platform/linux/linux_system.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_data_dir.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

using Entries = std::vector<std::pair<std::string, std::map<std::string, std::uint32_t>>>;

struct SuppressionCase {
    const char* name;
    std::optional<Entries> before;
    std::optional<std::string> executable;
    bool enable;
    std::expected<std::string, std::string> answer;
    std::optional<Entries> after;
};

class SuppressionTest : public ::testing::TestWithParam<SuppressionCase> {};

TEST_P(SuppressionTest, ChangesTheCallingAppsEntriesOnly)
{
    const auto& c = GetParam();
    test::TempDataDir dir;
    test::ScriptedSystem system;
    system.notification_store = c.before;
    system.calling_app = c.executable;
    EXPECT_EQ(change_calling_app_notifications(system, c.enable), c.answer);
    EXPECT_EQ(system.notification_store, c.after);
    EXPECT_THAT(test::read_file(log_path()),
                ::testing::HasSubstr("WEBEX SUPPRESS: enable=" + std::string(c.enable ? "true" : "false") +
                                     " result=" + c.answer.value_or("")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SuppressionTest,
    ::testing::Values(
        SuppressionCase{"nothing installed", std::nullopt, std::nullopt, true, "No Webex installation found",
                        std::nullopt},
        SuppressionCase{"nothing to restore", std::nullopt, std::nullopt, false, "Restored 0 entries", std::nullopt},
        SuppressionCase{"no matching entry", Entries{{"Mail", {{"ShowBanner", 1}}}}, std::nullopt, true,
                        "No Webex installation found", Entries{{"Mail", {{"ShowBanner", 1}}}}},
        SuppressionCase{"entries in any case are overwritten",
                        Entries{{"Mail", {{"ShowBanner", 1}}},
                                {"WebEx.Meetings", {{"ShowBanner", 7}, {"AllowSound", 0}}},
                                {"CISCO.Jabber", {}},
                                {"spark.Desktop", {{"ShowBanner", 1}}}},
                        std::nullopt, true,
                        "Suppressed: WebEx.Meetings; Suppressed: CISCO.Jabber; Suppressed: spark.Desktop",
                        Entries{{"Mail", {{"ShowBanner", 1}}},
                                {"WebEx.Meetings", {{"ShowBanner", 0}, {"AllowSound", 1}}},
                                {"CISCO.Jabber", {{"ShowBanner", 0}, {"AllowSound", 1}}},
                                {"spark.Desktop", {{"ShowBanner", 0}, {"AllowSound", 1}}}}},
        SuppressionCase{"the installed program's own entry comes first", Entries{{"Cisco.Webex", {{"ShowBanner", 1}}}},
                        "/opt/Webex/bin/CiscoCollabHost", true,
                        "Suppressed: /opt/Webex/bin/CiscoCollabHost; Suppressed: Cisco.Webex",
                        Entries{{"Cisco.Webex", {{"ShowBanner", 0}, {"AllowSound", 1}}},
                                {"/opt/Webex/bin/CiscoCollabHost", {{"ShowBanner", 0}, {"AllowSound", 1}}}}},
        SuppressionCase{"the program's entry is made when the settings do not exist", std::nullopt,
                        "/opt/Webex/bin/CiscoCollabHost", true, "Suppressed: /opt/Webex/bin/CiscoCollabHost",
                        Entries{{"/opt/Webex/bin/CiscoCollabHost", {{"ShowBanner", 0}, {"AllowSound", 1}}}}},
        SuppressionCase{
            "restoring turns banners on and leaves the sound",
            Entries{
                {"Cisco.Webex", {{"ShowBanner", 0}, {"AllowSound", 0}}}, {"Mail", {{"ShowBanner", 0}}}, {"webex2", {}}},
            "/opt/Webex/bin/CiscoCollabHost", false, "Restored 2 entries",
            Entries{{"Cisco.Webex", {{"ShowBanner", 1}, {"AllowSound", 0}}},
                    {"Mail", {{"ShowBanner", 0}}},
                    {"webex2", {{"ShowBanner", 1}}}}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(SuppressionErrorsTest, UnreadableSettingsAreTheError)
{
    test::TempDataDir dir;
    test::ScriptedSystem system;
    system.notification_read_fails = "settings unreadable";
    EXPECT_EQ(change_calling_app_notifications(system, true), std::unexpected(std::string("settings unreadable")));
    EXPECT_EQ(change_calling_app_notifications(system, false), std::unexpected(std::string("settings unreadable")));
}

TEST(SuppressionErrorsTest, AnEntryThatCannotBeWrittenIsNotReportedAsChanged)
{
    test::TempDataDir dir;
    test::ScriptedSystem system;
    system.notification_store = Entries{{"Cisco.Webex", {{"ShowBanner", 1}}}};
    system.notification_write_fails = "read-only";
    const auto answer = change_calling_app_notifications(system, true);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "could not change Cisco.Webex: read-only");
}

TEST(SuppressionTwiceTest, GivesTheSameStateAndAnswer)
{
    test::TempDataDir dir;
    test::ScriptedSystem system;
    system.notification_store = Entries{{"Cisco.Webex", {{"ShowBanner", 1}}}};
    const auto first = change_calling_app_notifications(system, true);
    const auto state = system.notification_store;
    EXPECT_EQ(change_calling_app_notifications(system, true), first);
    EXPECT_EQ(system.notification_store, state);
}

TEST(NotificationListingTest, ListsCiscoAndWebexEntriesButNotSparkOnes)
{
    test::ScriptedSystem system;
    EXPECT_EQ(calling_app_notification_listing(system), "No notification settings");
    system.notification_store = Entries{};
    EXPECT_EQ(calling_app_notification_listing(system), "");
    system.notification_store = Entries{{"Cisco.Webex", {{"ShowBanner", 0}}},
                                        {"Spark", {{"ShowBanner", 0}}},
                                        {"webex.meet", {}},
                                        {"Mail", {{"ShowBanner", 1}}}};
    EXPECT_EQ(calling_app_notification_listing(system), "Cisco.Webex: ShowBanner=0\nwebex.meet: ShowBanner=");
    system.notification_read_fails = "denied";
    EXPECT_EQ(calling_app_notification_listing(system), "Error: denied");
}

// The Linux store stands in for the desktop settings this system lacks; its file may have been
// written by anyone with the user's rights.
TEST(LinuxNotificationStoreTest, KeepsEntriesInOrderAndRefusesAForeignFile)
{
    test::TempDataDir dir;
    const std::string path = dir.path() + "/notification_settings.json";
    platform::LinuxSystem system(path);
    ASSERT_TRUE(system.notification_entries().has_value());
    EXPECT_FALSE(system.notification_entries()->has_value()) << "no file: the settings do not exist";
    ASSERT_TRUE(system.set_notification_value("Zeta.Cisco", "ShowBanner", 0).has_value());
    ASSERT_TRUE(system.set_notification_value("Alpha.Webex", "AllowSound", 1).has_value());
    ASSERT_TRUE(system.notification_entries().has_value());
    EXPECT_EQ(*system.notification_entries(),
              std::optional<std::vector<std::string>>(std::vector<std::string>{"Zeta.Cisco", "Alpha.Webex"}));
    EXPECT_EQ(system.notification_value("Zeta.Cisco", "ShowBanner"), 0u);
    EXPECT_EQ(system.notification_value("Alpha.Webex", "ShowBanner"), std::nullopt);

    for (const char* hostile : {"", "[]", "{\"a\":5}", "not json", "{\"a\":{\"ShowBanner\":", "{\"a\":[[[[[[]]]]]]}"}) {
        test::write_file(path, hostile);
        EXPECT_FALSE(system.notification_entries().has_value()) << hostile;
        EXPECT_FALSE(system.set_notification_value("x", "ShowBanner", 1).has_value()) << hostile;
        EXPECT_EQ(test::read_file(path), hostile) << "a file it cannot read is left alone";
    }
    // Values that are not small whole numbers are not taken as settings.
    test::write_file(path, R"({"a":{"ShowBanner":-1,"AllowSound":"1","X":4294967296,"Y":2}})");
    EXPECT_EQ(system.notification_value("a", "ShowBanner"), std::nullopt);
    EXPECT_EQ(system.notification_value("a", "AllowSound"), std::nullopt);
    EXPECT_EQ(system.notification_value("a", "X"), std::nullopt);
    EXPECT_EQ(system.notification_value("a", "Y"), 2u);

    platform::LinuxSystem without_store;
    EXPECT_FALSE(without_store.set_notification_value("x", "ShowBanner", 1).has_value());
}

}  // namespace
}  // namespace quendal
