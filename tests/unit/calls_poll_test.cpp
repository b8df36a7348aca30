/*
 * Checks how a poll answer becomes a list of calls, first on parsed documents alone and then over
 * HTTP against a local fake service. calls_in_document picks the array out of the JSON, and
 * poll_calls adds the request, the bearer token, the status check and the parsing. The HTTP cases
 * keep "no calls" apart from "no valid answer": the first is an empty list, the second an error
 * text.
 */
#include <gtest/gtest.h>

#include "calls/calls_poll.h"
#include "core/http_client.h"
#include "tests/fake_service/fake_service.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeService;
using test::Reply;

// The name becomes part of the test's name, so it may hold letters, digits and underscores but no
// spaces.
struct DocumentCase {
    const char* name;
    const char* document;
    const char* calls;  // the expected list as JSON
};

class CallsInDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(CallsInDocumentTest, FindsTheCallObjects)
{
    EXPECT_EQ(json(calls_in_document(json::parse(GetParam().document))), json::parse(GetParam().calls));
}

// An array at data.calls wins over a top-level one. The fallback applies when data is null or has
// no calls member; if data.calls exists but is no array, the result is empty and the top-level [2]
// is not used.
INSTANTIATE_TEST_SUITE_P(
    Documents, CallsInDocumentTest,
    ::testing::Values(DocumentCase{"enveloped", R"({"data":{"calls":[{"id":"A"},{"id":"B"}]}})",
                                   R"([{"id":"A"},{"id":"B"}])"},
                      DocumentCase{"top_level", R"({"calls":[{"id":"A"}]})", R"([{"id":"A"}])"},
                      DocumentCase{"both_prefers_data", R"({"data":{"calls":[1]},"calls":[2]})", "[1]"},
                      DocumentCase{"data_calls_not_array", R"({"data":{"calls":{}},"calls":[2]})", "[]"},
                      DocumentCase{"data_null_falls_back", R"({"data":null,"calls":[{"id":"A"}]})", R"([{"id":"A"}])"},
                      DocumentCase{"data_without_calls_falls_back", R"({"data":{},"calls":[3]})", "[3]"},
                      DocumentCase{"array_document", R"([{"id":"A"}])", "[]"},
                      DocumentCase{"number_document", "42", "[]"}, DocumentCase{"string_document", R"("calls")", "[]"},
                      DocumentCase{"no_calls", R"({"data":{"other":1}})", "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnswerCase {
    const char* name;
    int status;
    const char* body;
    std::optional<std::size_t> count;  // none: an error
    const char* error_prefix;
};

class PollCallsTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PollCallsTest, ReadsTheAnswer)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    // The reply is set before the request is made, as the poll below runs to its end within one
    // statement.
    Reply reply = Reply::json(GetParam().status, GetParam().body);
    service.on("GET", "/v1/quendal/poll", reply);

    auto client = build_stream_client(build_settings());
    // waitFor runs the event loop until the coroutine finishes, and the client is held in a local
    // variable so that it outlives the call.
    auto result = QCoro::waitFor(poll_calls(*client, service.base_url().toStdString() + "poll", "tok en/+"));
    if (GetParam().count) {
        ASSERT_TRUE(result.has_value()) << result.error();
        // Both numbers agree because the listed items in these rows are objects with integer ids,
        // so the reader drops none.
        EXPECT_EQ(result->listed, *GetParam().count);
        EXPECT_EQ(result->entries.size(), *GetParam().count);
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().starts_with(GetParam().error_prefix)) << result.error();
    }
    // One request also in the error rows: a failed poll is not repeated here.
    ASSERT_EQ(service.requests().size(), 1u);
    const auto& request = service.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.query, "");
    // The token holds a space, a slash and a plus to show that it travels in the header unchanged,
    // and the empty query shows that it stays out of the address.
    EXPECT_EQ(request.header("authorization"), "Bearer tok en/+");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PollCallsTest,
    ::testing::Values(AnswerCase{"ok", 200, R"({"data":{"calls":[{"id":1},{"id":2}]}})", 2, ""},
                      AnswerCase{"ok_without_calls", 200, R"({"data":{}})", 0, ""},
                      AnswerCase{"refused_token_even_with_calls", 401, R"({"calls":[{"id":1}]})", std::nullopt,
                                 "401 Unauthorized"},
                      // A failing service is not "no calls": that would close the popups of live calls.
                      AnswerCase{"server_error", 500, R"({"calls":[]})", std::nullopt, "HTTP status 500"},
                      AnswerCase{"forbidden", 403, R"({"error":"no"})", std::nullopt, "HTTP status 403"},
                      AnswerCase{"not_found", 404, R"({"calls":[{"id":1}]})", std::nullopt, "HTTP status 404"},
                      AnswerCase{"empty_body", 200, "", std::nullopt, "Parse error: "},
                      AnswerCase{"html_page", 200, "<html>blocked</html>", std::nullopt, "Parse error: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain test may share the name PollCallsTest, because the parameterized ones are registered
// under "Answers/PollCallsTest".
TEST(PollCallsTest, NoAnswerIsAConnectionError)
{
    FakeService service;
    ASSERT_TRUE(service.listen());
    // The address has to be read while the service still listens. Closing it afterwards leaves a
    // port that nobody answers, so the poll fails before there is any HTTP status.
    const std::string address = service.base_url().toStdString() + "poll";
    service.close();
    auto client = build_stream_client(build_settings());
    auto result = QCoro::waitFor(poll_calls(*client, address, "t"));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("Connection error: ")) << result.error();
}

}  // namespace
}  // namespace quendal
