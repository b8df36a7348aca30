/*
 * Checks that the notification banners of Webex, Cisco and Spark applications can be turned off
 * and on again while the entries of other applications stay as they are. The table tests use a
 * scripted store with ShowBanner and AllowSound numbers. The GNOME tests run the same functions on
 * a real GSettings backend, where these become show-banners and enable-sound-alerts, and read the
 * result back with the gsettings program. Missing settings, settings without a matching
 * application and failing settings must each give a different answer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <QProcess>
#include <QTemporaryDir>

#include "core/local_log.h"
#include "maintenance/notification_suppression.h"
#include "platform/linux/linux_system.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_data_dir.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

using Entries = std::vector<std::pair<std::string, std::map<std::string, std::uint32_t>>>;

// An absent store (nullopt) stands for a desktop without such settings, which is not the same as a
// store with no entries: the first is an error, the second a success with nothing to do. The whole
// store is given in after, so a change to an unrelated entry fails too.
struct SuppressionCase {
    const char* name;
    std::optional<Entries> before;
    bool enable;
    std::expected<std::string, std::string> answer;
    std::optional<Entries> after;
};

const std::string kNoSettings =
    "No per-application notification settings on this desktop (the GSettings schema "
    "org.gnome.desktop.notifications.application is not installed): nothing was changed";

class SuppressionTest : public ::testing::TestWithParam<SuppressionCase> {};

TEST_P(SuppressionTest, ChangesTheCallingAppsEntriesOnly)
{
    const auto& c = GetParam();
    test::TempDataDir dir;
    test::ScriptedSystem system;
    system.notification_store = c.before;
    EXPECT_EQ(change_calling_app_notifications(system, c.enable), c.answer);
    EXPECT_EQ(system.notification_store, c.after);
    // The log line carries both fields and leaves one blank: a success ends in "result=Restored 2
    // entries error=", a failure has nothing after "result=" and its text after "error=".
    EXPECT_THAT(test::read_file(log_path()),
                ::testing::HasSubstr("WEBEX SUPPRESS: enable=" + std::string(c.enable ? "true" : "false") +
                                     " result=" + c.answer.value_or("") +
                                     " error=" + (c.answer ? std::string() : c.answer.error())));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SuppressionTest,
    ::testing::Values(
        // A desktop without the settings: saying so, never a success that changed nothing.
        SuppressionCase{"no settings on this desktop", std::nullopt, true, std::unexpected(kNoSettings), std::nullopt},
        SuppressionCase{"no settings to restore", std::nullopt, false, std::unexpected(kNoSettings), std::nullopt},
        SuppressionCase{"nothing installed", Entries{}, true, "No Webex installation found", Entries{}},
        SuppressionCase{"nothing to restore", Entries{}, false, "Restored 0 entries", Entries{}},
        SuppressionCase{"no matching entry", Entries{{"Mail", {{"ShowBanner", 1}}}}, true,
                        "No Webex installation found", Entries{{"Mail", {{"ShowBanner", 1}}}}},
        SuppressionCase{"entries in any case are overwritten",
                        Entries{{"Mail", {{"ShowBanner", 1}}},
                                {"WebEx.Meetings", {{"ShowBanner", 7}, {"AllowSound", 0}}},
                                {"CISCO.Jabber", {}},
                                {"spark.Desktop", {{"ShowBanner", 1}}}},
                        true, "Suppressed: WebEx.Meetings; Suppressed: CISCO.Jabber; Suppressed: spark.Desktop",
                        Entries{{"Mail", {{"ShowBanner", 1}}},
                                {"WebEx.Meetings", {{"ShowBanner", 0}, {"AllowSound", 1}}},
                                {"CISCO.Jabber", {{"ShowBanner", 0}, {"AllowSound", 1}}},
                                {"spark.Desktop", {{"ShowBanner", 0}, {"AllowSound", 1}}}}},
        SuppressionCase{
            "restoring turns banners on and leaves the sound",
            Entries{
                {"Cisco.Webex", {{"ShowBanner", 0}, {"AllowSound", 0}}}, {"Mail", {{"ShowBanner", 0}}}, {"webex2", {}}},
            false, "Restored 2 entries",
            Entries{{"Cisco.Webex", {{"ShowBanner", 1}, {"AllowSound", 0}}},
                    {"Mail", {{"ShowBanner", 0}}},
                    {"webex2", {{"ShowBanner", 1}}}}}),
    [](const auto& info) {
        // GoogleTest takes no blanks in a parameter's name, so "nothing to restore" becomes
        // "nothing_to_restore". Names must still differ after this replacement.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Suppressing and restoring both read the entries first, so a failed read ends either one, and its
// text is passed on without a prefix.
TEST(SuppressionErrorsTest, UnreadableSettingsAreTheError)
{
    test::TempDataDir dir;
    test::ScriptedSystem system;
    system.notification_read_fails = "settings unreadable";
    EXPECT_EQ(change_calling_app_notifications(system, true), std::unexpected(std::string("settings unreadable")));
    EXPECT_EQ(change_calling_app_notifications(system, false), std::unexpected(std::string("settings unreadable")));
}

// A failed write turns the whole answer into an error that names the entry and the reason, instead
// of listing the entry as suppressed.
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
    // A copy taken between the two calls, so the comparison below shows what the second call did
    // to the store.
    const auto state = system.notification_store;
    // The second call finds the banner already off and must still report the entry: the answer
    // tells which entries matched, not which values differed.
    EXPECT_EQ(change_calling_app_notifications(system, true), first);
    EXPECT_EQ(system.notification_store, state);
}

// The listing matches fewer names than the change does: a Spark entry is suppressed but not
// listed. An entry without a ShowBanner value is still listed, with nothing after the equals sign.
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
    // The store still holds its entries here, so this shows that a read failure wins over them.
    system.notification_read_fails = "denied";
    EXPECT_EQ(calling_app_notification_listing(system), "Error: denied");
}

// The desktop's own settings, through a real GSettings backend in folders of the test's own: GIO's
// keyfile backend, and GNOME's schema as the desktop installs it.
class GnomeNotificationSettingsTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the LinuxSystem exists before the environment
    // points to the test's folders. The tests need it to look the variables up at each call, not
    // when it is constructed.
    GnomeNotificationSettingsTest()
    {
        for (const char* folder : {"/data/applications", "/system/applications/vendor", "/config", "/no-schemas"})
            std::filesystem::create_directories(root + folder);
        env.set("XDG_DATA_HOME", root + "/data");
        env.set("XDG_DATA_DIRS", root + "/system");
        env.set("XDG_CONFIG_HOME", root + "/config");
        env.set("GSETTINGS_BACKEND", "keyfile");
        // The data folders set above hide the machine's own, so the schema has to be pointed to
        // directly. The machine must have GNOME's compiled schemas there for these tests to pass.
        env.set("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
        const std::string entry = "[Desktop Entry]\nType=Application\nName=App\nExec=true\n";
        test::write_file(root + "/data/applications/webex.desktop", entry);
        test::write_file(root + "/system/applications/com.cisco.Jabber.desktop", entry);
        test::write_file(root + "/system/applications/webex.desktop", entry);  // the user's file stands for it
        // A desktop file in a subfolder gets the folder's name in its id:
        // vendor/Spark_Desktop.desktop is vendor-Spark_Desktop. The settings path then puts it in
        // lower case with hyphens, vendor-spark-desktop.
        test::write_file(root + "/system/applications/vendor/Spark_Desktop.desktop", entry);
        // This file and the next are there to be left alone: an application whose name does not
        // match, and a matching name that is no desktop file.
        test::write_file(root + "/system/applications/org.gnome.Calculator.desktop", entry);
        test::write_file(root + "/system/applications/webex-notes.txt", "not an application");
    }

    // Runs gsettings on one application's notification settings, as the desktop reads and writes
    // them; its output.
    static std::string gsettings(const char* command, const std::string& app_path, QStringList args)
    {
        // The schema has no fixed path, so gsettings takes it as schema:path, and the path must
        // end in a slash. As each prepend goes to the front, the schema is added first and the
        // command last: get, schema:path, key.
        args.prepend(QString::fromStdString(
            "org.gnome.desktop.notifications.application:/org/gnome/desktop/notifications/application/" + app_path +
            "/"));
        args.prepend(command);
        QProcess run;
        // A separate process sees just what reached the backend, not values still held inside the
        // test's process. It inherits the environment set by the fixture.
        run.start("gsettings", args);
        EXPECT_TRUE(run.waitForFinished(30'000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        return run.readAllStandardOutput().trimmed().toStdString();
    }
    static std::string setting(const std::string& app_path, const char* key)
    {
        return gsettings("get", app_path, {key});
    }
    static void set_setting(const std::string& app_path, const char* key, const char* value)
    {
        gsettings("set", app_path, {key, value});
    }

    // The order matters: root is taken from scratch, and destruction runs backwards, so the folder
    // is removed last, after the system and the environment are done with it.
    QTemporaryDir scratch;
    std::string root = scratch.path().toStdString();
    test::ScopedEnv env;
    test::TempDataDir data_dir;
    platform::LinuxSystem system;
};

TEST_F(GnomeNotificationSettingsTest, SuppressingAndRestoringChangeTheCallingAppsDesktopSettings)
{
    // Starting values are chosen so that a change shows: webex has its sound off, which
    // suppressing must turn on, and the calculator's banners must still be on at the end.
    set_setting("webex", "enable-sound-alerts", "false");
    set_setting("org-gnome-calculator", "show-banners", "true");

    // The ids come in sorted order, and webex appears once although two folders hold a
    // webex.desktop.
    EXPECT_EQ(change_calling_app_notifications(system, true),
              "Suppressed: com.cisco.Jabber; Suppressed: vendor-Spark_Desktop; Suppressed: webex");
    // The settings path is the application id as the GNOME shell makes it.
    for (const char* app : {"com-cisco-jabber", "vendor-spark-desktop", "webex"}) {
        EXPECT_EQ(setting(app, "show-banners"), "false") << app;
        EXPECT_EQ(setting(app, "enable-sound-alerts"), "true") << app;
    }
    EXPECT_EQ(setting("org-gnome-calculator", "show-banners"), "true");
    EXPECT_EQ(calling_app_notification_listing(system), "com.cisco.Jabber: ShowBanner=0\nwebex: ShowBanner=0");

    // Suppressing again leaves the same settings and answers the same.
    EXPECT_EQ(change_calling_app_notifications(system, true),
              "Suppressed: com.cisco.Jabber; Suppressed: vendor-Spark_Desktop; Suppressed: webex");

    // The suppression above turned the sound on again, so it is switched off once more to show
    // that restoring does not touch it.
    set_setting("webex", "enable-sound-alerts", "false");
    EXPECT_EQ(change_calling_app_notifications(system, false), "Restored 3 entries");
    for (const char* app : {"com-cisco-jabber", "vendor-spark-desktop", "webex"})
        EXPECT_EQ(setting(app, "show-banners"), "true") << app;
    EXPECT_EQ(setting("webex", "enable-sound-alerts"), "false") << "restoring leaves the sound as it is";
    EXPECT_EQ(calling_app_notification_listing(system), "com.cisco.Jabber: ShowBanner=1\nwebex: ShowBanner=1");
}

TEST_F(GnomeNotificationSettingsTest, WithoutTheDesktopsSettingsNothingIsReportedAsChanged)
{
    // An existing folder without any schema in it, so the lookup finds nothing.
    env.set("GSETTINGS_SCHEMA_DIR", root + "/no-schemas");
    EXPECT_EQ(change_calling_app_notifications(system, true), std::unexpected(kNoSettings));
    EXPECT_EQ(change_calling_app_notifications(system, false), std::unexpected(kNoSettings));
    EXPECT_EQ(calling_app_notification_listing(system), "No notification settings");
    // The keyfile backend keeps its file under glib-2.0 in the configuration folder, so the
    // missing folder shows that no setting was stored.
    EXPECT_FALSE(std::filesystem::exists(root + "/config/glib-2.0")) << "nothing was written";
}

TEST_F(GnomeNotificationSettingsTest, NoCallingAppInstalledIsSaidSo)
{
    // The schema is still installed here; only the applications are gone. That makes both answers
    // successes, unlike the missing schema above.
    std::filesystem::remove_all(root + "/data/applications");
    std::filesystem::remove_all(root + "/system/applications");
    EXPECT_EQ(change_calling_app_notifications(system, true), "No Webex installation found");
    EXPECT_EQ(change_calling_app_notifications(system, false), "Restored 0 entries");
}

// GNOME's own backend, dconf, ends well and only warns when its session service cannot be reached:
// the setting that was not kept is the error.
TEST_F(GnomeNotificationSettingsTest, ASettingTheBackendDidNotKeepIsTheError)
{
    // These four lines cut off the ways to a session bus: the address names a socket that does not
    // exist, the runtime folder holds no default socket, and without a display no bus can be
    // started on demand.
    env.set("GSETTINGS_BACKEND", "dconf");
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-bus");
    env.set("XDG_RUNTIME_DIR", root + "/config");
    env.unset("DISPLAY");
    const auto answer = change_calling_app_notifications(system, true);
    ASSERT_FALSE(answer.has_value()) << *answer;
    // The first entry in order is the one named. The rest of the message is left open by comparing
    // its start alone.
    EXPECT_THAT(answer.error(), ::testing::StartsWith("could not change com.cisco.Jabber: the desktop did not keep "
                                                      "show-banners"));
}

}  // namespace
}  // namespace quendal
