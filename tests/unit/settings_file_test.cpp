/*
 * Runs the settings functions against a real file in a temporary data folder. The tests put text
 * at the settings path, or leave it absent, call load, get or save, and compare both the returned
 * value and the raw bytes left on disk. Parsed JSON hides blanks and key order, so the byte
 * comparison is what pins the stored format. The fixture's AppState ties the folder to the session
 * that get_settings merges into its answer.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_state.h"
#include "core/local_log.h"
#include "core/settings_file.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::write_file;

// Compared byte for byte: two-space indent, keys in sorted order, no newline at the end. A new
// default key has to go in at its sorted place, and the count of 10 checked below changes with it.
constexpr const char* kDefaultFile = R"({
  "default_device": "",
  "link_open_mode": "tab",
  "popup_position": "bottom-right",
  "remote_logs": true,
  "ringtone_enabled": true,
  "ringtone_type": "classic",
  "ringtone_volume": 70,
  "show_internal": true,
  "show_outgoing": true,
  "wrap_up_seconds": 0
})";

class SettingsFileTest : public ::testing::Test {
protected:
    std::string file() const { return read_file(settings_path(data_dir.path())); }

    // Declared before state, whose initializer takes its path; app in turn points at state.
    test::TempDataDir data_dir;
    AppState state{data_dir.path(), std::nullopt, 0, 0};
    AppHandle app{.state = &state};

    void sign_in()
    {
        Session s;
        s.user_id = "u1";
        s.extension = "201";
        state.session.set(s);
    }
};

TEST_F(SettingsFileTest, MissingFileIsCreatedWithTheDefaultsInKeyOrder)
{
    // The load comes first because it is what writes the file that the next line reads.
    EXPECT_EQ(load_settings(data_dir.path()), default_settings());
    EXPECT_EQ(file(), kDefaultFile);
    EXPECT_FALSE(default_settings().contains("display_monitor"));
    EXPECT_EQ(default_settings().size(), 10u);
}

struct StoredCase {
    const char* name;
    std::string text;
    json expected;

    // Lets a failing case print its name instead of a dump of the struct.
    friend void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }
};

class SettingsStoredTest : public SettingsFileTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(SettingsStoredTest, AnyJsonValueIsReturnedAsStored)
{
    const auto& c = GetParam();
    // The text must survive the load untouched: " 7 " keeps its blanks, and a file with one key
    // does not gain the missing defaults.
    write_file(settings_path(data_dir.path()), c.text);
    EXPECT_EQ(load_settings(data_dir.path()), c.expected);
    EXPECT_EQ(file(), c.text);
}

// A stored null loads as JSON null, not as the defaults; those are for a missing or unparsable
// file.
INSTANTIATE_TEST_SUITE_P(Values, SettingsStoredTest,
                         ::testing::Values(StoredCase{"one_key", R"({"remote_logs": false})", {{"remote_logs", false}}},
                                           StoredCase{"array", "[1, 2]", json::array({1, 2})},
                                           StoredCase{"number", " 7 ", json(7)}, StoredCase{"null", "null", json()},
                                           StoredCase{"unknown_keys", R"({"x": {"y": 1}})", {{"x", {{"y", 1}}}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, UnparsableFileIsMovedAsideBeforeTheDefaults)
{
    // The closing brace is left out, so parsing fails at the end of the text.
    write_file(settings_path(data_dir.path()), "{\"ringtone_type\": \"soft\"");

    EXPECT_EQ(load_settings(data_dir.path()), default_settings());

    EXPECT_EQ(file(), kDefaultFile);
    EXPECT_EQ(read_file(settings_path(data_dir.path()) + ".bad"), "{\"ringtone_type\": \"soft\"");
    EXPECT_NE(read_file(log_path()).find("SETTINGS: unparsable settings.json moved to"), std::string::npos);
}

TEST_F(SettingsFileTest, SettingValueToleratesEveryShape)
{
    const json settings = {{"wrap_up_seconds", 5}, {"display_monitor", nullptr}};
    // A null pointer means the key is absent, while a key stored as null gives a pointer to a JSON
    // null. The ASSERT keeps the next line from dereferencing a null pointer.
    ASSERT_NE(setting_value(settings, "wrap_up_seconds"), nullptr);
    EXPECT_EQ(*setting_value(settings, "wrap_up_seconds"), 5);
    ASSERT_NE(setting_value(settings, "display_monitor"), nullptr);
    EXPECT_TRUE(setting_value(settings, "display_monitor")->is_null());
    EXPECT_EQ(setting_value(settings, "remote_logs"), nullptr);
    for (const json& other : {json::array({1}), json(3), json("text"), json(), json(true)})
        EXPECT_EQ(setting_value(other, "remote_logs"), nullptr) << other.dump();
}

TEST_F(SettingsFileTest, GetSettingsAddsTheSessionWhileSignedIn)
{
    EXPECT_EQ(json::parse(get_settings(app)), default_settings());
    EXPECT_EQ(get_settings(app).find(' '), std::string::npos);

    write_file(settings_path(data_dir.path()), R"({"user_id": "stale", "remote_logs": false})");
    // Signed out, a user_id found in the file passes through; after sign_in the session's "u1"
    // replaces it and the extension is added.
    EXPECT_EQ(get_settings(app), R"({"remote_logs":false,"user_id":"stale"})");
    sign_in();
    EXPECT_EQ(get_settings(app), R"({"extension":"201","remote_logs":false,"user_id":"u1"})");
    // Nothing of the session reaches the file.
    EXPECT_EQ(file(), R"({"user_id": "stale", "remote_logs": false})");
}

struct ShapeCase {
    const char* text;
    const char* answer;
};

TEST_F(SettingsFileTest, GetSettingsAnswersOtherShapesWithoutHarm)
{
    // Null is treated like an empty object and gains the two session members. The other shapes
    // cannot hold members and come back unchanged.
    sign_in();
    for (const auto& c : {ShapeCase{"null", R"({"extension":"201","user_id":"u1"})"}, ShapeCase{"[1,2]", "[1,2]"},
                          ShapeCase{"7", "7"}, ShapeCase{"\"text\"", "\"text\""}, ShapeCase{"false", "false"}}) {
        write_file(settings_path(data_dir.path()), c.text);
        EXPECT_EQ(get_settings(app), c.answer) << c.text;
    }
}

TEST_F(SettingsFileTest, SaveStoresAnyJsonPrettyPrinted)
{
    // The keys are sent unsorted, with a null and an unknown key among them. The file gets them
    // sorted, while the log line repeats the text as sent.
    const std::string sent = R"({"wrap_up_seconds":-1,"display_monitor":null,"custom":[1,{"b":2}]})";
    ASSERT_TRUE(save_settings(app, sent));
    EXPECT_EQ(file(), R"({
  "custom": [
    1,
    {
      "b": 2
    }
  ],
  "display_monitor": null,
  "wrap_up_seconds": -1
})");
    EXPECT_EQ(load_settings(data_dir.path()), json::parse(sent));
    EXPECT_NE(read_file(log_path()).find("SETTINGS SAVED: " + sent), std::string::npos);

    ASSERT_TRUE(save_settings(app, "[1, 2]"));
    EXPECT_EQ(file(), "[\n  1,\n  2\n]");
}

TEST_F(SettingsFileTest, SaveRefusesTextThatIsNotJson)
{
    // Stores a good file first, so that the refused save has something it could damage.
    ASSERT_TRUE(save_settings(app, R"({"remote_logs": false})"));
    const std::string before = file();

    const auto saved = save_settings(app, "{\"remote_logs\": ");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Invalid JSON: ")) << saved.error();
    EXPECT_EQ(file(), before);
}

TEST_F(SettingsFileTest, SaveReportsAWriteError)
{
    // The text "{}" is valid JSON, so the failure can come only from the write.
    fs::create_directories(settings_path(data_dir.path()));  // a folder where the file should be
    const auto saved = save_settings(app, "{}");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Write error: ")) << saved.error();
}

}  // namespace
}  // namespace quendal
