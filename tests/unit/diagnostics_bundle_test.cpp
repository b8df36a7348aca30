/*
 * Covers the ways diagnostics leave the program: as text built from parts, as a payload posted to
 * the service, and as a copy in a private file and on the clipboard. The first two tests give
 * fixed inputs to builders; the rest share a fixture that connects one app to a scripted system
 * and a fake vault, and run each coroutine to its end with QCoro::waitFor. Replies and failures
 * are scripted before the call. The effects are then read back from the recorded requests, the
 * shipped tokens, the clipboard and the log file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "context/identity.h"
#include "core/app_state.h"
#include "core/local_log.h"
#include "maintenance/diagnostics_bundle.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_vault.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

using test::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

// std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
// Weekday, day of the year and the daylight saving flag stay zero.
std::tm local_time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(SubmissionIdTest, IsTheLocalTimeAndFourHexDigitsOfTheNanoseconds)
{
    // The suffix is the low 16 bits of the nanoseconds, padded to four digits: 999'999'999 is
    // 0x3B9AC9FF and gives C9FF, while 0x100AB loses its top bit and gives 00AB.
    const struct {
        std::tm local;
        std::uint32_t nanoseconds;
        const char* id;
    } cases[] = {
        {local_time(2026, 12, 16, 9, 5, 7), 0, "D-20261216-090507-0000"},
        {local_time(2026, 12, 16, 23, 59, 59), 0xFFFF, "D-20261216-235959-FFFF"},
        {local_time(2026, 1, 2, 0, 0, 0), 999'999'999, "D-20260102-000000-C9FF"},
        {local_time(2026, 1, 2, 0, 0, 0), 0x10000 + 0xAB, "D-20260102-000000-00AB"},
    };
    for (const auto& c : cases) {
        const std::string id = make_submission_id(c.local, c.nanoseconds);
        EXPECT_EQ(id, c.id);
        // Two characters for "D-", eight for the date, six for the time, four for the hex digits
        // and two more dashes make 22.
        EXPECT_EQ(id.size(), 22u);
    }
}

TEST(DiagnosticsTextTest, HoldsTheLastFiftyLogLinesUnderItsHeader)
{
    std::string log51;
    for (int i = 1; i <= 51; ++i)
        log51 += "line " + std::to_string(i) + "\r\n";
    const struct {
        // A missing log and an empty one differ: nullopt yields the notice, an empty string leaves
        // nothing below the heading.
        std::optional<std::string> log;
        std::string recent;
    } cases[] = {
        {std::nullopt, "No log file found"},
        {std::string(), ""},
        {std::string("one\r\ntwo"), "one\ntwo"},
        {log51,
         [] {
             std::string lines;
             for (int i = 2; i <= 51; ++i)
                 lines += (i > 2 ? "\n" : "") + std::string("line ") + std::to_string(i);
             return lines;
         }()},
    };
    for (const auto& c : cases) {
        // The session flag follows the presence of a log, so the row without one also covers
        // "Session: None" and the others "Active".
        const std::string text = build_diagnostics_text(DiagnosticsTextParts{
            .version = "0.11.5",
            .log_path = "/home/ann/.local/share/q/quendal.log",
            .notification_listing = "a: ShowBanner=0\nb: ShowBanner=1",
            .session_active = c.log.has_value(),
            .log = c.log,
        });
        EXPECT_EQ(text,
                  "=== Quendal Diagnostics ===\nVersion: 0.11.5\nLog: /home/ann/.local/share/q/quendal.log\n"
                  "Webex Status: a: ShowBanner=0\nb: ShowBanner=1\nSession: " +
                      std::string(c.log ? "Active" : "None") + "\n\n=== Recent Log ===\n" + c.recent);
    }
}

class DiagnosticsBundleTest : public ::testing::Test {
protected:
    DiagnosticsBundleTest()
    {
        // The constructor body runs once all members exist, so these addresses already point to
        // live objects although f is declared first.
        f.app.system = &system;
        f.app.vault = &vault;
    }

    // A log shipper that records the tokens it was given and posts nothing.
    ShipLogs recording_shipper()
    {
        // The token is taken by value, so the coroutine frame owns it. The co_return is what makes
        // this lambda a coroutine, as it awaits nothing.
        return [this](AppHandle, std::string token) -> QCoro::Task<> {
            shipped.push_back(std::move(token));
            co_return;
        };
    }

    test::AppFixture f;
    test::ScriptedSystem system;
    test::FakeVault vault;
    // Tokens in the order of the calls; empty means the shipper was never run.
    std::vector<std::string> shipped;
};

TEST_F(DiagnosticsBundleTest, TheBundleGoesWithoutTheTokenAndAnswersAReference)
{
    f.service.on("POST", "/v1/quendal/diagnostics", Reply::json(204, ""));
    // The keys are out of alphabetical order and one value is not ASCII, so a payload that was
    // parsed and written again, with sorted keys or escapes, would fail the comparison below.
    const std::string payload = R"({"b":1,"a":"ü"})";
    const auto id = QCoro::waitFor(send_logs_and_diag(f.app, payload, recording_shipper()));
    ASSERT_TRUE(id.has_value()) << id.error();
    EXPECT_THAT(*id, ::testing::MatchesRegex("D-[0-9]{8}-[0-9]{6}-[0-9A-F]{4}"));
    EXPECT_EQ(shipped, std::vector<std::string>{"tok"}) << "the log goes first, with the session's token";

    const auto requests = f.service.requests_to("/v1/quendal/diagnostics");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.toStdString(), payload);
    EXPECT_EQ(requests[0].header("authorization"), "");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_NE(requests[0].header("x-quendal-client"), "");
    // The logged id must equal the returned one, so that a reference a user quotes can be found in
    // the log.
    EXPECT_THAT(test::read_file(log_path()), HasSubstr("DIAGNOSTICS: bundle sent submission_id=" + *id));
}

TEST_F(DiagnosticsBundleTest, SignedOutShipsNoLogAndStillSends)
{
    f.sign_out();
    f.service.on("POST", "/v1/quendal/diagnostics", Reply::json(200, "{}"));
    const auto id = QCoro::waitFor(send_logs_and_diag(f.app, "{}", recording_shipper()));
    ASSERT_TRUE(id.has_value()) << id.error();
    EXPECT_TRUE(shipped.empty());
}

TEST_F(DiagnosticsBundleTest, StatusesOutsideTwoHundredsAreRefusedByNumber)
{
    // The rows sit on both edges of the accepted range: 199 and 300 are refused, 200 and 299 pass.
    const struct {
        int status;
        std::optional<std::string> error;
    } cases[] = {
        {199, "server returned 199"}, {200, std::nullopt},          {204, std::nullopt},          {299, std::nullopt},
        {300, "server returned 300"}, {404, "server returned 404"}, {500, "server returned 500"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diagnostics_status_error(c.status), c.error) << c.status;
        if (c.status == 199)
            continue;  // an informational status is no final answer over HTTP
        // Scripted anew in each round, before both senders run, because they post to the same path
        // and must judge the same status alike.
        f.service.on("POST", "/v1/quendal/diagnostics", Reply::json(c.status, "{\"detail\":\"x\"}"));
        const auto sent = QCoro::waitFor(send_logs_and_diag(f.app, "{}", recording_shipper()));
        const auto submitted = QCoro::waitFor(submit_diagnostics(f.app, "{}"));
        // Turns the result into an optional error, so success compares equal to the nullopt of the
        // accepted rows.
        EXPECT_EQ(sent ? std::nullopt : std::optional(sent.error()), c.error) << c.status;
        EXPECT_EQ(submitted ? std::nullopt : std::optional(submitted.error()), c.error) << c.status;
    }
    EXPECT_THAT(test::read_file(log_path()), HasSubstr("DIAGNOSTICS: submitted to support"));
}

TEST_F(DiagnosticsBundleTest, NoAnswerIsASendFailure)
{
    // The connection ends without a status, so the error comes from the transport and not from the
    // status check. Only its prefix is compared.
    f.service.on("POST", "/v1/quendal/diagnostics", Reply{.drop = true});
    const auto sent = QCoro::waitFor(send_logs_and_diag(f.app, "{}", recording_shipper()));
    ASSERT_FALSE(sent.has_value());
    EXPECT_THAT(sent.error(), ::testing::StartsWith("send failed: "));
    EXPECT_THAT(test::read_file(log_path()), Not(HasSubstr("bundle sent")));
}

TEST_F(DiagnosticsBundleTest, SubmitShipsNoLog)
{
    f.service.on("POST", "/v1/quendal/diagnostics", Reply::json(200, "{}"));
    ASSERT_TRUE(QCoro::waitFor(submit_diagnostics(f.app, "{\"x\":1}")).has_value());
    EXPECT_TRUE(shipped.empty());
    // at(0) throws when no request arrived, which fails the test instead of reading past the end.
    EXPECT_EQ(f.service.requests_to("/v1/quendal/diagnostics").at(0).header("authorization"), "");
}

TEST_F(DiagnosticsBundleTest, CopyWritesThePrivateFileAndTheClipboard)
{
    system.temp_dir = f.data_dir.path() + "/private";
    std::filesystem::create_directories(system.temp_dir);
    // The store is optional and must be given a value before entries can be added through it. Of
    // the three entries only Cisco.Webex may appear in the status line expected below.
    system.notification_store.emplace();
    system.notification_store->push_back({"Cisco.Webex", {{"ShowBanner", 0}}});
    system.notification_store->push_back({"Other.App", {{"ShowBanner", 1}}});
    system.notification_store->push_back({"SparkOnly", {{"ShowBanner", 1}}});
    // Written before the copy, since the recent log section is read from the same log.
    write_log("a line before the copy");

    const auto copied = QCoro::waitFor(copy_diagnostics(f.app));
    ASSERT_TRUE(copied.has_value()) << copied.error();
    const std::string file = test::read_file(system.temp_dir + "/quendal_diag.txt");
    EXPECT_EQ(file, system.clipboard);
    EXPECT_THAT(file, ::testing::StartsWith("=== Quendal Diagnostics ===\nVersion: " + std::string(kVersion) +
                                            "\nLog: " + log_path() +
                                            "\nWebex Status: Cisco.Webex: ShowBanner=0\n"
                                            "Session: None\n\n=== Recent Log ===\n"));
    EXPECT_THAT(file, HasSubstr("a line before the copy"));
    EXPECT_THAT(test::read_file(log_path()), HasSubstr("DIAGNOSTICS: copied via settings"));
}

TEST_F(DiagnosticsBundleTest, ARefusedClipboardIsAnError)
{
    system.clipboard_fails = "no clipboard in this process";
    const auto copied = QCoro::waitFor(copy_diagnostics(f.app));
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error(), "Could not copy to the clipboard: no clipboard in this process");
    // The success line must be absent after a refusal, so the log never claims a copy that did not
    // happen.
    EXPECT_THAT(test::read_file(log_path()), Not(HasSubstr("DIAGNOSTICS: copied via settings")));
}

TEST_F(DiagnosticsBundleTest, CopyWithoutAPrivateFolderWritesNoSharedFile)
{
    // An empty path stands for having no private folder. Neither that nor the unreadable
    // notification settings stops the copy: the clipboard is still filled, the read error takes
    // the place of the status, and the skipped file is noted in the log.
    system.temp_dir.clear();
    system.notification_read_fails = "settings unreadable";
    const auto copied = QCoro::waitFor(copy_diagnostics(f.app));
    ASSERT_TRUE(copied.has_value());
    EXPECT_THAT(system.clipboard, HasSubstr("\nWebex Status: Error: settings unreadable\n"));
    EXPECT_THAT(test::read_file(log_path()),
                HasSubstr("DIAGNOSTICS: no private temporary folder for quendal_diag.txt"));
}

}  // namespace
}  // namespace quendal
