/*
 * Runs the four contact commands against a fake HTTP service and checks the text or error that
 * comes back, along with the requests sent and the lines logged. The parameterised test takes a
 * command, a status and a body from a table, registers that reply under the command's path, waits
 * for the coroutine to finish and compares the whole result. Separate tests cover what does not
 * fit the table: cutting a long body by characters, encoding, a missing session and a dropped
 * connection. A reply has to be registered before its command runs, and the fixture holds the
 * session and the data folder with the log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calldata/contact_commands.h"
#include "tests/support/app_fixture.h"

namespace quendal {
namespace {

using test::Reply;

enum class Command { Search, History, Fields, Save };

QCoro::Task<ContactResult> run(Command c, AppHandle app, std::string arg)
{
    // A Command added without a case here would run the fields request, and path_of would give it
    // an empty path, so both switches need the new case.
    switch (c) {
        case Command::Search:
            return search_contacts(app, std::move(arg));
        case Command::History:
            return get_caller_history(app, std::move(arg));
        // The fields request has no parameter, so `arg` goes unused for this command.
        case Command::Fields:
            return get_integration_fields(app);
        case Command::Save:
            return save_contact(app, std::move(arg));
    }
    return get_integration_fields(app);
}

const char* path_of(Command c)
{
    switch (c) {
        case Command::Search:
            return "/v1/quendal/search";
        case Command::History:
            return "/v1/quendal/caller-history";
        case Command::Fields:
            return "/v1/quendal/integration/fields";
        case Command::Save:
            return "/v1/quendal/contact";
    }
    return "";
}

// `expected` holds either the text a command returns on success or the error text it gives, so one
// table covers both outcomes.
struct StatusCase {
    const char* name;
    Command command;
    int status;
    std::string body;
    std::expected<std::string, std::string> expected;
    // GoogleTest finds this through argument-dependent lookup and prints the case's name in its
    // messages instead of a dump of the object's bytes.
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class ContactStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ContactStatusTest, JudgesTheAnswerByTheCommandsRule)
{
    const auto& c = GetParam();
    test::AppFixture f;
    auto& service = f.service;
    // Saving is the one POST among the four commands; the others are read with GET.
    service.on(c.command == Command::Save ? "POST" : "GET", path_of(c.command),
               Reply::json(c.status, QByteArray::fromStdString(c.body)));
    const auto result = QCoro::waitFor(run(c.command, f.app, "arg"));
    // Comparing two std::expected values checks success against failure as well as the text, so an
    // error with the right words does not pass for a result.
    EXPECT_EQ(result, c.expected);
    // The count is asserted because the next line indexes the first request; it also shows that a
    // failure status such as 500 leads to no second attempt.
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].header("authorization"), "Bearer tok");
}

// Longer than the 240 characters an error message quotes, so the expected text for this body ends
// after 240 of the 1000 letters.
const std::string kLongBody = std::string(1000, 'b');
const std::string kExpired = "Session expired, please restart the app to log in again.";

// The rows pin down where the commands differ. Search passes on a 200 body even when it is not
// JSON, while history turns HTML into an error but accepts a bare 42. A 401 gives the session text
// for search and history, but an ordinary failure with status and body for fields and save. Save
// also takes 201 and 204 as success, and the empty 204 body becomes "{}". The names become part of
// the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ContactStatusTest,
    ::testing::Values(
        StatusCase{"SearchOk", Command::Search, 200, R"({"contacts":[]})", R"({"contacts":[]})"},
        StatusCase{"SearchOkNotJson", Command::Search, 200, "<html>", "<html>"},
        StatusCase{"SearchExpired", Command::Search, 401, "{}", std::unexpected(kExpired)},
        StatusCase{"SearchServerError", Command::Search, 500, kLongBody,
                   std::unexpected("Search failed (500): " + std::string(240, 'b'))},
        StatusCase{"HistoryOk", Command::History, 200, R"({"timeline":[]})", R"({"timeline":[]})"},
        StatusCase{"HistoryBareValue", Command::History, 200, "42", "42"},
        StatusCase{"HistoryHtml", Command::History, 200, "<html>gateway</html>",
                   std::unexpected(std::string("Server returned an unexpected response (likely an upstream "
                                               "timeout). Please try again in a moment."))},
        StatusCase{"HistoryExpired", Command::History, 401, "", std::unexpected(kExpired)},
        StatusCase{"HistoryOther", Command::History, 502, "bad",
                   std::unexpected(std::string("History failed (502): bad"))},
        StatusCase{"FieldsOk", Command::Fields, 200, R"({"fields":[]})", R"({"fields":[]})"},
        StatusCase{"FieldsRefused", Command::Fields, 401, "no",
                   std::unexpected(std::string("Fields fetch failed (401): no"))},
        StatusCase{"SaveOk", Command::Save, 200, R"({"action":"created"})", R"({"action":"created"})"},
        StatusCase{"SaveCreatedIsASuccess", Command::Save, 201, R"({"action":"created"})", R"({"action":"created"})"},
        StatusCase{"SaveNoContentIsAnUpdate", Command::Save, 204, "", "{}"},
        StatusCase{"SaveConflictIsAFailure", Command::Save, 409, "taken",
                   std::unexpected(std::string("Save failed (409): taken"))},
        StatusCase{"SaveRefused", Command::Save, 401, "no", std::unexpected(std::string("Save failed (401): no"))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContactCommandsTest, CutsCountCharactersNotBytes)
{
    test::AppFixture f;
    auto& service = f.service;
    std::string body;
    for (int i = 0; i < 300; ++i)
        body += "é";  // two bytes each
    // Adds four bytes, so the body is 300 * 2 + 4 = 604 bytes long but has 301 characters. The
    // error keeps 240 characters, which are 480 bytes here; a cut at 240 bytes would leave just
    // 120 of the letters.
    body += "📞";
    service.on("GET", "/v1/quendal/search", Reply::json(500, QByteArray::fromStdString(body)));
    const auto result = QCoro::waitFor(search_contacts(f.app, "x"));
    ASSERT_FALSE(result.has_value());
    std::string expected = "Search failed (500): ";
    for (int i = 0; i < 240; ++i)
        expected += "é";
    EXPECT_EQ(result.error(), expected);
    const std::string log = test::read_file(f.data_dir.path() + "/quendal.log");
    // The log gives the length of the uncut body in bytes, so it reads len=604 although the
    // message was shortened.
    EXPECT_THAT(log, ::testing::HasSubstr("SEARCH RESPONSE: status=500 len=" + std::to_string(body.size())));
}

TEST(ContactCommandsTest, EncodesTheQueryAndPostsThePayloadUnchanged)
{
    test::AppFixture f;
    auto& service = f.service;
    service.on("GET", "/v1/quendal/search", Reply::json(200, "{}"));
    service.on("POST", "/v1/quendal/contact", Reply::json(200, "{}"));
    (void)QCoro::waitFor(search_contacts(f.app, "+1 555 AB-c_d.e~"));
    // The null id and the two-byte letter would show up as a difference if the payload were parsed
    // and written again, or changed its encoding, on the way.
    const std::string payload = R"({"id":null,"fields":{"Contact":"Zoë"}})";
    (void)QCoro::waitFor(save_contact(f.app, payload));
    ASSERT_EQ(service.requests().size(), 2u);
    // A plus left as it is could be read as a space by the receiver, so it becomes %2B and the
    // space %20; the characters - _ . ~ need no escape and stay.
    EXPECT_EQ(service.requests()[0].query, "q=%2B1%20555%20AB-c_d.e~");
    EXPECT_EQ(service.requests()[1].body, QByteArray::fromStdString(payload));
    EXPECT_EQ(service.requests()[1].header("content-type"), "application/json");
    const std::string log = test::read_file(f.data_dir.path() + "/quendal.log");
    EXPECT_THAT(log, ::testing::HasSubstr("SAVE_CONTACT: payload_len=" + std::to_string(payload.size())));
}

TEST(ContactCommandsTest, WithoutASessionNothingIsSent)
{
    // Passing false gives a fixture without a session, unlike the default used in the other tests.
    test::AppFixture f(false);
    auto& service = f.service;
    EXPECT_EQ(QCoro::waitFor(search_contacts(f.app, "abc")), std::unexpected(std::string("Not logged in")));
    EXPECT_EQ(QCoro::waitFor(get_integration_fields(f.app)), std::unexpected(std::string("Not logged in")));
    EXPECT_TRUE(service.requests().empty());
    // The search is logged before the session is looked at, so its line is there even though no
    // request went out.
    EXPECT_THAT(test::read_file(f.data_dir.path() + "/quendal.log"), ::testing::HasSubstr("SEARCH: query=abc"));
}

TEST(ContactCommandsTest, NoAnswerGivesTheTransportText)
{
    test::AppFixture f;
    auto& service = f.service;
    Reply dropped;
    // The connection ends without an HTTP answer, so there is no status to judge and the error
    // comes from the transport.
    dropped.drop = true;
    service.on("GET", "/v1/quendal/caller-history", dropped);
    const auto result = QCoro::waitFor(get_caller_history(f.app, "5551234"));
    ASSERT_FALSE(result.has_value());
    // The words after this prefix come from the network layer and may vary, so they are not
    // compared.
    EXPECT_THAT(result.error(), ::testing::StartsWith("History lookup failed: "));
    EXPECT_THAT(test::read_file(f.data_dir.path() + "/quendal.log"), ::testing::HasSubstr("HISTORY ERROR: "));
}

}  // namespace
}  // namespace quendal
