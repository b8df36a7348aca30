/*
 * Checks the pure parts of signing in, with no network: building the request and reading the
 * reply. A reply goes through two steps, first read_sign_in_reply, which picks members out of the
 * JSON and fills gaps with fallbacks, then session_from_reply, which adds the password and makes
 * the Session.
 */
#include <gtest/gtest.h>

#include "core/sign_in_request.h"

namespace quendal {
namespace {

using nlohmann::json;

TEST(SignInRequestTest, PostsTheAccountAndPasswordAsJson)
{
    // The base address ends in a slash and "auth" is appended to it. The quote inside the password
    // shows that the body is escaped as JSON and not pasted together.
    const HttpRequest request = sign_in_request("http://h/v1/quendal/", "ann@example.com", "p\"w");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "http://h/v1/quendal/auth");
    EXPECT_EQ(request.body, R"({"password":"p\"w","user_id":"ann@example.com"})");
    EXPECT_EQ(request.timeout, std::chrono::seconds(15));
    ASSERT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
}

TEST(SignInReplyTest, ReadsTheEnvelopeIntoAPasswordSession)
{
    const json document = json::parse(R"({"data":{"session_token":"t","user_id":"u","extension":"12","group_id":"g",
        "company_id":7,"xsi_base_url":"https://x","expires_at":"2030","use_websocket":"TRUE",
        "websocket_url":"wss://s/ws"}})");
    const Session session = session_from_reply(read_sign_in_reply(document, "typed"), "pw");
    EXPECT_EQ(session.session_token, "t");
    EXPECT_EQ(session.user_id, "u");
    // The reply has no such member; it is filled from user_id.
    EXPECT_EQ(session.xsi_user_id, "u");
    EXPECT_EQ(session.extension, "12");
    EXPECT_EQ(session.group_id, "g");
    // Kept as raw JSON, so a number stays a number and an object stays an object.
    EXPECT_EQ(session.company_id, json(7));
    EXPECT_EQ(session.xsi_base_url, "https://x");
    EXPECT_EQ(session.expires_at, "2030");
    EXPECT_TRUE(session.use_websocket);
    EXPECT_EQ(session.websocket_url, "wss://s/ws");
    EXPECT_EQ(session.auth_method, "password");
    EXPECT_EQ(session.password, "pw");

    // The same members at the top level read alike.
    EXPECT_EQ(session_from_reply(read_sign_in_reply(document.at("data"), "typed"), "pw"), session);
}

TEST(SignInReplyTest, FallsBackMemberByMember)
{
    // "data" present but not an object: every fallback, even with members beside it.
    const SignInReply null_data = read_sign_in_reply(json::parse(R"({"data":null,"session_token":"t"})"), "typed");
    // The token beside the null "data" must not be picked up.
    EXPECT_EQ(null_data.session_token, "");
    EXPECT_EQ(null_data.user_id, "typed");
    EXPECT_TRUE(null_data.company_id.is_null());

    // A text member of the wrong type counts as missing: user_id falls back to the typed account,
    // the others to an empty text.
    const SignInReply wrong_types = read_sign_in_reply(
        json::parse(R"({"session_token":5,"user_id":null,"expires_at":1900000000,"company_id":{"a":1}})"), "typed");
    EXPECT_EQ(wrong_types.session_token, "");
    EXPECT_EQ(wrong_types.user_id, "typed");
    EXPECT_EQ(wrong_types.expires_at, "");
    EXPECT_EQ(wrong_types.company_id, json::parse(R"({"a":1})"));

    EXPECT_EQ(read_sign_in_reply(json::parse("[1,2]"), "typed").user_id, "typed");
}

struct FlagCase {
    // JSON text, so a quoted "1" and a bare 1 are different cases.
    const char* value;
    bool expected;
};

class UseWebsocketFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(UseWebsocketFlagTest, FollowsTheRule)
{
    EXPECT_EQ(use_websocket_flag(json::parse(GetParam().value)), GetParam().expected) << GetParam().value;
}

// Text counts when it is "1" or "true" in any letter case, without trimming. Integers other than 0
// count while they fit signed 64 bits, so -1 is true and 9223372036854775808 is false; 1.0 is
// floating point and is false.
INSTANTIATE_TEST_SUITE_P(
    Values, UseWebsocketFlagTest,
    ::testing::Values(FlagCase{"true", true}, FlagCase{"false", false}, FlagCase{R"("1")", true},
                      FlagCase{R"("True")", true}, FlagCase{R"(" true")", false}, FlagCase{R"("yes")", false},
                      FlagCase{R"("0")", false}, FlagCase{"1.0", false}, FlagCase{"0", false}, FlagCase{"null", false},
                      FlagCase{"-1", true}, FlagCase{"2", true}, FlagCase{"9223372036854775807", true},
                      FlagCase{"9223372036854775808", false}, FlagCase{"[]", false}, FlagCase{"{}", false}));

TEST(SignInReplyTest, TheRefusalMessageIsReadFromTheWholeDocument)
{
    EXPECT_EQ(sign_in_error_message(json::parse(R"({"error":{"message":"Bad password"}})")), "Bad password");
    // Unlike the session members, the message is not looked for under "data".
    EXPECT_EQ(sign_in_error_message(json::parse(R"({"data":{"error":{"message":"x"}}})")), std::nullopt);
    EXPECT_EQ(sign_in_error_message(json::parse(R"({"error":{"message":5}})")), std::nullopt);
    EXPECT_EQ(sign_in_error_message(json::parse(R"({"error":"flat"})")), std::nullopt);
}

}  // namespace
}  // namespace quendal
