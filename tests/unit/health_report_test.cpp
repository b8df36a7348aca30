/*
 * Checks the health report from its parts upward: first the time and monitor formatting as plain
 * functions, then the whole document. For the document a test first puts the session file, the
 * log, the clock and the app state in place, then runs the report's coroutine to its end and
 * compares the JSON. One test compares the full text with a stored document after replacing what
 * differs by machine and by run. The others each look at a section or two, mostly with absent,
 * empty or impossible input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

#include <QCoroTask>

#include "core/app_state.h"
#include "core/local_log.h"
#include "core/session_file.h"
#include "maintenance/health_report.h"
#include "maintenance/rfc3339_time.h"
#include "maintenance/update_release_memory.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_vault.h"
#include "tests/support/scripted_system.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;

// One row: milliseconds since the Unix epoch in UTC, the offset from UTC in seconds with east
// positive, and the text expected.
struct TimeCase {
    std::uint64_t millis;
    int offset_seconds;
    const char* text;
};

class Rfc3339Test : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Rfc3339Test, WritesTheOffsetAndOnlyANeededFraction)
{
    EXPECT_EQ(rfc3339(GetParam().millis, GetParam().offset_seconds), GetParam().text);
}

// The offset shifts the clock time and is also written out: 22:13:20 UTC with -16200 seconds, four
// and a half hours, becomes 17:43:20-04:30. With 19800 the time passes midnight and the date moves
// to the 15th. A remainder of 7 ms is padded to .007, while a remainder of 0 leaves the fraction
// out.
INSTANTIATE_TEST_SUITE_P(Times, Rfc3339Test,
                         ::testing::Values(TimeCase{0, 0, "1970-01-01T00:00:00+00:00"},
                                           TimeCase{1'700'000'000'000, 0, "2023-11-14T22:13:20+00:00"},
                                           TimeCase{1'700'000'000'123, 0, "2023-11-14T22:13:20.123+00:00"},
                                           TimeCase{1'700'000'000'100, 3600, "2023-11-14T23:13:20.100+01:00"},
                                           TimeCase{1'700'000'000'007, -16200, "2023-11-14T17:43:20.007-04:30"},
                                           TimeCase{1'700'000'000'000, 19800, "2023-11-15T03:43:20+05:30"}));

TEST(Rfc3339Test, TheLocalFormCarriesTheMachinesOffset)
{
    // Only the form is checked, since the local offset depends on the machine. The numeric offset
    // is required, so a UTC time ending in Z would not match below.
    const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3})?[+-]\d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(rfc3339_local(1'700'000'000'250), form)) << rfc3339_local(1'700'000'000'250);
    EXPECT_TRUE(std::regex_match(rfc3339_utc(1'700'000'000'000), form));
}

TEST(MonitorsJsonTest, WritesEachMonitorWithItsScale)
{
    // The list mixes normal monitors with awkward ones. Positions left of or above the origin stay
    // negative. JSON has no NaN or infinity, so such scales become null. The byte FF never occurs
    // in valid UTF-8, so that name is written empty; the JSON library would otherwise throw when
    // it dumps the text. The index is the place in this list.
    const std::vector<platform::Monitor> monitors = {{"DP-1", {0, 0}, {1920, 1080}, 1.0, true},
                                                     {"HDMI-2", {-1280, -200}, {1280, 1024}, 1.25, false},
                                                     {"", {1920, 0}, {800, 600}, std::nan(""), false},
                                                     {"bad\xFF", {0, 0}, {1, 1}, INFINITY, false}};
    EXPECT_EQ(monitors_json(monitors).dump(),
              R"([{"height":1080,"index":0,"name":"DP-1","scale_factor":1.0,"width":1920,"x":0,"y":0},)"
              R"({"height":1024,"index":1,"name":"HDMI-2","scale_factor":1.25,"width":1280,"x":-1280,"y":-200},)"
              R"({"height":600,"index":2,"name":"","scale_factor":null,"width":800,"x":1920,"y":0},)"
              R"({"height":1,"index":3,"name":"","scale_factor":null,"width":1,"x":0,"y":0}])");
}

// A complete session for the tests to save. Both user ids are equal, which makes the canonical
// match true, and the expiry lies in the past on purpose. The token is a distinctive text that a
// test can search for in the report.
Session stored(std::string auth_method, std::string token = "tok-stored-secret")
{
    Session s;
    s.session_token = std::move(token);
    s.user_id = "ada@example.com";
    s.xsi_user_id = "ada@example.com";
    s.extension = "201";
    s.group_id = "g1";
    s.company_id = 7;
    s.expires_at = "2001-01-01T00:00:00Z";
    s.auth_method = std::move(auth_method);
    return s;
}

// The report over the real probes (every host loopback, nothing listening), the fake vault, a
// scripted system and the virtual clock.
class HealthReportTest : public ::testing::Test {
protected:
    HealthReportTest()
    {
        // The report reaches the vault and the system through these pointers, so a test can change
        // either member directly before it builds a report.
        f.app.vault = &vault;
        f.app.system = &system;
        system.webview_version = "102.0.5005.177";
        system.host = "desk-7";
    }

    // Replaces the local log with `lines`, each stamped `ago` before the virtual clock's now.
    void write_log_lines(const std::vector<std::pair<std::chrono::milliseconds, std::string>>& lines)
    {
        // Lines are written in the order given, so callers list the oldest first. The stamps count
        // back from the virtual clock, not from the machine's, which keeps the ages exact however
        // long the test takes.
        std::string text;
        for (const auto& [ago, message] : lines)
            text += format_log_line(
                std::chrono::system_clock::time_point(std::chrono::milliseconds(f.clock.unix_millis()) - ago), message);
        test::write_file(log_path(), text);
    }

    // Runs the coroutine to its end and returns its JSON; waitFor keeps the event loop turning
    // meanwhile, which the network probes need.
    nlohmann::json report() { return QCoro::waitFor(build_health_report(f.app)); }

    test::AppFixture f;
    test::FakeVault vault;
    test::ScriptedSystem system;
};

// Latencies are the machine's and the generation time the local zone's: both are set to fixed values.
std::string normalised(std::string text)
{
    text = std::regex_replace(text, std::regex(R"("latency_ms":\d+)"), R"("latency_ms":0)");
    // The raw string needs its own delimiter because the replacement contains a closing
    // parenthesis followed by a quote, which would end a plain one.
    return std::regex_replace(text, std::regex(R"re("generated_at":"[^"]*")re"), R"re("generated_at":"(now)")re");
}

TEST_F(HealthReportTest, TheTextMatchesTheGoldenDocument)
{
    save_session(f.data_dir.path(), stored("oauth"));
    // The half second makes the generation time carry a fraction; the stamp pattern below asks for
    // exactly .500.
    f.clock.advance(125500ms);
    // Both stamps are set relative to the advanced clock, giving an uptime of 100 seconds and a
    // last frame 3 seconds ago.
    f.state->stream_connected_at.set(f.clock.unix_seconds() - 100);
    f.state->last_stream_bytes_at.set(f.clock.unix_seconds() - 3);
    f.state->frames_since_connect.store(42);
    f.state->last_popup_position.set(PopupPlacement{-350, 20, 350, 248});
    f.shell.monitor_list = {{"DP-1", {0, 0}, {1920, 1080}, 1.0, true},
                            {"HDMI-2", {-1280, -200}, {1280, 1024}, 1.5, false}};
    // The stream error at 11 minutes lies outside the report's ten-minute window and those at 8
    // and 1 minutes inside it, so two count. The arrow and the quoted line make sure that UTF-8
    // and escaped characters come through the JSON unchanged.
    write_log_lines({{11min, "STREAM ERROR: too old to count"},
                     {9min, "POPUP CREATE: call_id=1 label=popup-pool-0 \xE2\x86\x92 shown"},
                     {8min, "STREAM ERROR: connection reset"},
                     {7min, "REACHABILITY_PROBE summary: a=200 | b=BLOCKED(timeout)"},
                     {1min, "STREAM ERROR: \"quoted\" and \\ back"}});

    const auto answer = QCoro::waitFor(run_health_check(f.app));
    ASSERT_TRUE(answer);
    // Checked on the raw answer, because normalised() replaces the whole time and would hide a
    // wrong form.
    const std::regex stamp(R"re("generated_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.500[+-]\d\d:\d\d")re");
    EXPECT_TRUE(std::regex_search(*answer, stamp)) << *answer;
    const std::string golden = test::read_file(std::string(QUENDAL_SOURCE_DIR) + "/tests/data/health_report.json");
    // The log's lines carry the machine's local stamps: the golden file holds them as "{n}".
    std::string expected = golden.substr(0, golden.find_last_not_of('\n') + 1);
    std::vector<std::string> stamps;
    // Mark {0} stands for the first line of the log, the one 11 minutes old, {1} for the next, and
    // so on.
    std::istringstream log_text(test::read_file(log_path()));
    // Takes the first 25 characters of each line, the width of its stamp.
    for (std::string line; std::getline(log_text, line);)
        stamps.push_back(line.substr(0, 25));
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const std::string mark = "{" + std::to_string(i) + "}";
        // Replaces every occurrence, since one log line can appear in more than one place in the
        // report. The loop ends because a stamp contains no such mark.
        for (auto pos = expected.find(mark); pos != std::string::npos; pos = expected.find(mark))
            expected.replace(pos, mark.size(), stamps[i]);
    }
    EXPECT_EQ(normalised(*answer), expected);
    EXPECT_EQ(test::log_messages(f.data_dir.path(), "HEALTH_CHECK:"),
              std::vector<std::string>{"HEALTH_CHECK: ran via diagnostics window"});
}

TEST_F(HealthReportTest, WithoutAStoredSessionOnlyLoggedInFalse)
{
    const auto text = QCoro::waitFor(run_health_check(f.app));
    ASSERT_TRUE(text);
    // The closing brace is part of the searched text, so the identity may hold nothing besides
    // logged_in.
    EXPECT_NE(text->find(R"("identity":{"logged_in":false})"), std::string::npos) << *text;
    EXPECT_NE(text->find(R"("session_check":{"reason":"not_logged_in","status":"skipped"})"), std::string::npos);
    EXPECT_NE(text->find(R"("transport":"websocket")"), std::string::npos) << "the held session still streams";
}

struct SessionCase {
    const char* name;
    Session session;
    // Nothing means the vault has no entry, while an empty string is an entry with an empty
    // password. The table has a row for each.
    std::optional<std::string> vault_password;
    nlohmann::json identity;
    nlohmann::json check;
};

void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Works on its own copy and returns it, so a table row can change one field inside a single
// expression.
Session with(Session s, const std::function<void(Session&)>& change)
{
    change(s);
    return s;
}

class HealthSessionTest : public HealthReportTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(HealthSessionTest, ReportsTheStoredSessionWithoutItsSecrets)
{
    const auto& c = GetParam();
    // The report reads the session from the file, so the row's session is saved there and not set
    // in the app state.
    save_session(f.data_dir.path(), c.session);
    // The vault is keyed by the XSI user id, not by user_id.
    if (c.vault_password)
        vault.entries[c.session.xsi_user_id] = *c.vault_password;
    const auto doc = report();
    EXPECT_EQ(doc["identity"], c.identity);
    EXPECT_EQ(doc["session_check"], c.check);
    const std::string text = health_report_text(doc);
    // Searching for an empty token would match at position 0 and fail the check. A control
    // character takes its place: JSON writes those escaped, so the raw byte cannot occur in the
    // text.
    EXPECT_EQ(text.find(c.session.session_token.empty() ? "\x01" : c.session.session_token), std::string::npos);
    EXPECT_EQ(text.find("hunter2-secret"), std::string::npos);
}

const nlohmann::json kAda = {
    {"logged_in", true}, {"user_id", "ada@example.com"}, {"xsi_user_id", "ada@example.com"},    {"extension", "201"},
    {"company_id", 7},   {"xsi_canonical_match", true},  {"expires_at", "2001-01-01T00:00:00Z"}};

// The check block that goes with stored(): expired stays false although the date is in 2001,
// because the expiry is passed on and not judged.
nlohmann::json check(const char* status, bool token, bool keyring)
{
    return {{"status", status},
            {"token_present", token},
            {"expires_at", "2001-01-01T00:00:00Z"},
            {"expired", false},
            {"xsi_password_in_keyring", keyring}};
}

const nlohmann::json kSignedOut = {{"logged_in", false}};
const nlohmann::json kSkipped = {{"status", "skipped"}, {"reason", "not_logged_in"}};

// The rows separate two kinds of bad session. An OAuth session with an empty token stays logged in
// and its check fails. A password session whose vault entry is absent or empty is dropped on
// loading, so it reads as signed out and the check is skipped. OAuth sessions need no vault entry.
// company_id is passed through as any JSON value, here an object in place of the number 7.
INSTANTIATE_TEST_SUITE_P(
    Sessions, HealthSessionTest,
    ::testing::Values(
        // An expiry in the past is not judged.
        SessionCase{"oauth_with_token_ok", stored("oauth"), std::nullopt, kAda, check("ok", true, false)},
        SessionCase{"password_in_vault_ok", stored("password"), "hunter2-secret", kAda, check("ok", true, true)},
        SessionCase{"empty_token_fails", stored("oauth", ""), std::nullopt, kAda, check("fail", false, false)},
        SessionCase{"empty_vault_entry_invalidates", stored("password"), "", kSignedOut, kSkipped},
        SessionCase{"missing_vault_entry_invalidates", stored("password"), std::nullopt, kSignedOut, kSkipped},
        SessionCase{"empty_xsi_user_is_no_canonical_match",
                    with(stored("oauth"), [](Session& s) { s.xsi_user_id.clear(); }), std::nullopt,
                    [] {
                        nlohmann::json j = kAda;
                        j["xsi_user_id"] = "";
                        j["xsi_canonical_match"] = false;
                        return j;
                    }(),
                    check("ok", true, false)},
        SessionCase{"company_id_kept_as_stored",
                    with(stored("oauth"),
                         [](Session& s) {
                             s.company_id = {{"org", "x"}};
                         }),
                    std::nullopt,
                    [] {
                        nlohmann::json j = kAda;
                        j["company_id"] = {{"org", "x"}};
                        return j;
                    }(),
                    check("ok", true, false)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HealthReportTest, AnInvalidatedSessionReadsSignedOutWhileTheStreamStillRuns)
{
    // A password session with nothing in the vault: building the report loads it, finds no
    // password and removes the file, while the session held in memory is left alone.
    save_session(f.data_dir.path(), stored("password"));
    const auto doc = report();
    EXPECT_EQ(doc["identity"], kSignedOut);
    EXPECT_EQ(doc["recent_state"]["stream"]["transport"], "websocket");
    EXPECT_FALSE(std::filesystem::exists(f.data_dir.path() + "/session.json")) << "the load's usual effect";
    EXPECT_FALSE(test::log_messages(f.data_dir.path(), "KEYRING: no password").empty());
}

TEST_F(HealthReportTest, AStreamNeverConnectedHasNoUptimeAndNoLastFrame)
{
    // Clears the session the fixture starts with; without this the transport would read
    // "websocket", as in the test above.
    f.sign_out();
    const auto stream = report()["recent_state"]["stream"];
    EXPECT_EQ(stream.dump(),
              R"({"frames_received_since_connect":0,"last_frame_seconds_ago":null,"stream_uptime_seconds":0,)"
              R"("transport":"unknown"})");
    // Stamps 50 seconds ahead of the clock, as after the system time was set back. The differences
    // are held at 0; a plain subtraction would give -50 or, unsigned, a huge number.
    f.state->stream_connected_at.set(f.clock.unix_seconds() + 50);
    f.state->last_stream_bytes_at.set(f.clock.unix_seconds() + 50);
    const auto ahead = report()["recent_state"]["stream"];
    EXPECT_EQ(ahead["stream_uptime_seconds"], 0) << "a connection stamped in the future";
    EXPECT_EQ(ahead["last_frame_seconds_ago"], 0);
}

TEST_F(HealthReportTest, RuntimeFactsFallBackWhenUnknown)
{
    // Each source is unknown in its own way: an empty version, an empty host name and no
    // executable path. The version becomes null with a status beside it, the other two the text
    // "unknown".
    system.webview_version = "";
    system.host = "";
    system.executable = std::nullopt;
    f.clock.advance(90s);
    auto runtime = report()["runtime"];
    EXPECT_EQ(runtime["webview2_version"], nullptr);
    EXPECT_EQ(runtime["webview2_status"], "missing");
    EXPECT_EQ(runtime["hostname"], "unknown");
    EXPECT_EQ(runtime["exe_path"], "unknown");
    EXPECT_EQ(runtime["os"], "linux");
    EXPECT_EQ(runtime["app_uptime_seconds"], 90);
    // The byte FF cannot be part of valid UTF-8, so the path cannot go into JSON as it is and
    // falls back like an absent one. The escape ends before the q, which is no hexadecimal digit.
    system.executable = "/opt/\xFFquendal";
    EXPECT_EQ(report()["runtime"]["exe_path"], "unknown") << "a path that is not Unicode";
}

TEST_F(HealthReportTest, NoLogGivesTheNoMatchTexts)
{
    // Removed rather than emptied, so the report has to cope with a file that is not there.
    std::filesystem::remove(log_path());
    f.state->started_at.set(f.clock.unix_seconds() + 10);
    const auto doc = report();
    EXPECT_EQ(doc["recent_state"]["stream_errors_last_10_min"], 0);
    EXPECT_EQ(doc["recent_state"]["last_popup_log"], "(none in current log)");
    EXPECT_EQ(doc["recent_state"]["last_reachability_log"], "(none yet, run the check above)");
    EXPECT_EQ(doc["log_tail"], "");
    EXPECT_EQ(doc["runtime"]["app_uptime_seconds"], 0) << "a start stamped in the future";
    EXPECT_EQ(doc["recent_state"]["display"]["last_popup_position"], nullptr);
    // The network section has its six entries whatever the log holds.
    EXPECT_EQ(doc["network"].size(), 6u);
}

// A store frozen on one signed manifest answers "up to date" forever; a week on, the report says so.
TEST_F(HealthReportTest, SaysWhenNoFreshSignedReleaseManifestCameForAWeek)
{
    // Made signed before the subtraction, to match the signed fields of the record.
    const auto now = static_cast<std::int64_t>(f.clock.unix_seconds());
    // The manifest was verified a minute ago but released 8 days ago. The age counts from the
    // release, so the recent check does not make it fresh, and 8 days is past the limit of a week.
    // The clock stands still between the two reads, so the message says exactly 8.
    ASSERT_TRUE(write_release_seen(release_seen_path(f.state->data_dir),
                                   {.released_at = now - 8 * 86400, .version = "0.11.5", .verified_at = now - 60}));
    const auto doc = report();
    EXPECT_EQ(doc["update_manifest"]["status"], "stale");
    EXPECT_EQ(doc["update_manifest"]["message"],
              "no fresh signed release manifest for 8 days: updates may be blocked or held back");
}

}  // namespace
}  // namespace quendal
