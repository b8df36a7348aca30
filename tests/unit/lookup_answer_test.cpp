/*
 * Checks the step that turns an HTTP result into a JSON body or into one log line saying why there
 * is none. Each case runs against its own temporary data directory, and the messages logged there
 * are compared along with the returned body.
 */
#include <gtest/gtest.h>

#include "calldata/lookup_answer.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

// The expected outcome is either a body with no log lines, or no body and exactly one line.
struct AnswerCase {
    const char* name;
    HttpResult result;
    std::optional<nlohmann::json> body;
    std::vector<std::string> lines;
};

// Wraps a status and a body as a result that did get an answer, in contrast to the HttpError of
// the NoAnswer case.
HttpResult answer(int status, std::string body)
{
    return HttpResponse{.status = status, .body = std::move(body), .headers = {}};
}

class LookupAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// Both lookups read their answers through this one step; only the tag of the line differs.
TEST_P(LookupAnswerTest, GivesTheBodyOrSaysWhyUnderTheLookupsTag)
{
    // Created before the call, since the log line is looked for in this directory.
    test::TempDataDir data_dir;
    EXPECT_EQ(lookup_answer_body("SOME LOOKUP", "42", GetParam().result), GetParam().body);
    EXPECT_EQ(test::log_messages(data_dir.path(), "SOME LOOKUP"), GetParam().lines);
}

// The status is judged before the body: 299 still counts as success, while 302 and 404 fail
// although their "{}" is valid JSON. Any JSON value will do as a body, an empty array included;
// whether its content is usable is not decided here.
INSTANTIATE_TEST_SUITE_P(
    Answers, LookupAnswerTest,
    ::testing::Values(AnswerCase{"Object", answer(200, R"({"a":1})"), nlohmann::json{{"a", 1}}, {}},
                      AnswerCase{"AnyJsonValue", answer(299, "[]"), nlohmann::json::array(), {}},
                      AnswerCase{"NoAnswer",
                                 std::unexpected(HttpError{.kind = HttpError::Kind::Connection, .message = "refused"}),
                                 std::nullopt,
                                 {"SOME LOOKUP: error refused (call_id=42)"}},
                      AnswerCase{"Redirect", answer(302, "{}"), std::nullopt, {"SOME LOOKUP: HTTP 302 (call_id=42)"}},
                      AnswerCase{"Refused", answer(404, "{}"), std::nullopt, {"SOME LOOKUP: HTTP 404 (call_id=42)"}},
                      AnswerCase{"NotJson",
                                 answer(200, "<html>"),
                                 std::nullopt,
                                 {"SOME LOOKUP: parse error invalid JSON (call_id=42)"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quendal
