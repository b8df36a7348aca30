/*
 * Fixes the text form of a stored session in both directions: which texts the reader accepts, what
 * it fills in for absent members, and the exact text the writer produces. A record is either an
 * object or an array in declared order, with eight required members and three optional ones at the
 * end. The table settles only acceptance, separate tests look at the values, and one writer test
 * reads its own output back.
 */
#include <gtest/gtest.h>

#include "core/session_json.h"

namespace quendal {
namespace {

using nlohmann::json;

// Holds the required members without braces or a closing comma, so that object_with can wrap them
// and append more.
constexpr const char* kRequired = R"("session_token": "tok", "user_id": "u1", "extension": "201",
    "group_id": "g1", "company_id": 7, "xsi_base_url": "https://xsi.example", "expires_at": "2030-01-01",
    "xsi_user_id": "u1")";

// The extra text must be empty or begin with a comma, since it is put straight after the last
// required member.
std::string object_with(const std::string& extra)
{
    return "{" + std::string(kRequired) + extra + "}";
}

struct ReadCase {
    const char* name;
    std::string text;
    bool loads;

    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class SessionReaderTableTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SessionReaderTableTest, AcceptsOnlyWellFormedRecords)
{
    const auto& c = GetParam();
    const auto read = deserialize_session(c.text);
    EXPECT_EQ(read.has_value(), c.loads) << c.text;
    if (read) {
        // Holds for each accepted row, including the one whose object has a password member: the
        // reader does not take a password from the text.
        EXPECT_EQ(read->password, "");
    }
}

// The closing bracket is left off so that each use can end the array or add elements first.
const std::string kEightArray = R"(["tok", "u1", "201", "g1", null, "https://xsi.example", "2030", "u1")";

// A repeated key is refused when it is one of the record's own members, but allowed when it is
// unknown or lies inside the company value. Null does not stand for an absent flag or address: an
// optional member must be left out or have its proper type. White space may follow the record,
// other text may not. The last two rows are well-formed JSON, so they are refused for their depth
// and their size of over 2 MiB, not for their syntax.
INSTANTIATE_TEST_SUITE_P(
    Forms, SessionReaderTableTest,
    ::testing::Values(
        ReadCase{"object_required_only", object_with(""), true},
        ReadCase{"object_all_members",
                 object_with(R"(, "use_websocket": true, "websocket_url": "wss://s", "auth_method": "oauth")"), true},
        ReadCase{"object_extra_keys_skipped",
                 object_with(R"(, "xsi_password": "old", "future": {"a": [1, 2]}, "password": "x")"), true},
        ReadCase{"object_repeated_unknown_key", object_with(R"(, "future": 1, "future": 2)"), true},
        ReadCase{"object_repeated_key_inside_company",
                 R"({"session_token": "t", "user_id": "u", "extension": "e", "group_id": "g",
                     "company_id": {"id": 1, "id": 2}, "xsi_base_url": "x", "expires_at": "z", "xsi_user_id": "u"})",
                 true},
        ReadCase{"object_repeated_member", object_with(R"(, "user_id": "u2")"), false},
        ReadCase{"object_repeated_optional_member", object_with(R"(, "auth_method": "a", "auth_method": "b")"), false},
        ReadCase{"object_use_websocket_as_text", object_with(R"(, "use_websocket": "true")"), false},
        ReadCase{"object_use_websocket_as_number", object_with(R"(, "use_websocket": 1)"), false},
        ReadCase{"object_use_websocket_null", object_with(R"(, "use_websocket": null)"), false},
        ReadCase{"object_token_as_number",
                 R"({"session_token": 5, "user_id": "u", "extension": "e", "group_id": "g", "company_id": 1,
                     "xsi_base_url": "x", "expires_at": "z", "xsi_user_id": "u"})",
                 false},
        ReadCase{"object_websocket_url_null", object_with(R"(, "websocket_url": null)"), false},
        ReadCase{"object_without_company",
                 R"({"session_token": "t", "user_id": "u", "extension": "e", "group_id": "g",
                     "xsi_base_url": "x", "expires_at": "z", "xsi_user_id": "u"})",
                 false},
        ReadCase{"object_without_xsi_user_id",
                 R"({"session_token": "t", "user_id": "u", "extension": "e", "group_id": "g", "company_id": 1,
                     "xsi_base_url": "x", "expires_at": "z"})",
                 false},
        ReadCase{"object_key_in_other_case",
                 R"({"session_token": "t", "User_id": "u", "extension": "e", "group_id": "g", "company_id": 1,
                     "xsi_base_url": "x", "expires_at": "z", "xsi_user_id": "u"})",
                 false},
        ReadCase{"object_then_white_space", object_with("") + " \n\t ", true},
        ReadCase{"object_then_more_text", object_with("") + " {}", false},
        ReadCase{"array_of_eight", kEightArray + "]", true},
        ReadCase{"array_of_eleven", kEightArray + R"(, true, "wss://s", "oauth"])", true},
        ReadCase{"array_of_seven", R"(["tok", "u1", "201", "g1", null, "x", "2030"])", false},
        ReadCase{"array_of_twelve", kEightArray + R"(, true, "wss://s", "oauth", "extra"])", false},
        ReadCase{"array_with_text_flag", kEightArray + R"(, "true"])", false},
        ReadCase{"array_with_number_token", R"([1, "u1", "201", "g1", null, "x", "2030", "u1"])", false},
        ReadCase{"text", R"("session")", false}, ReadCase{"number", "42", false}, ReadCase{"boolean", "true", false},
        ReadCase{"null", "null", false}, ReadCase{"empty", "", false}, ReadCase{"truncated", "{", false},
        ReadCase{"not_utf8", "{\"session_token\": \"\xff\"}", false},
        // A member nested deeper than any real record is refused before it is built.
        ReadCase{"company_nested_too_deep",
                 object_with(R"(, "future": )" + std::string(100000, '[') + std::string(100000, ']')), false},
        ReadCase{"huge_unknown_member", object_with(R"(, "future": ")" + std::string(2 * 1024 * 1024, 'x') + "\""),
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionReaderTest, RequiredMembersOnlyTakeTheDefaults)
{
    const auto read = deserialize_session(object_with(""));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->session_token, "tok");
    // The company is kept as the JSON value it was, here a number, and is not turned into text.
    EXPECT_EQ(read->company_id, json(7));
    EXPECT_FALSE(read->use_websocket);
    EXPECT_EQ(read->websocket_url, "");
    EXPECT_EQ(read->auth_method, "password");
    EXPECT_EQ(default_auth_method(), "password");
}

TEST(SessionReaderTest, ArrayElementsFillTheMembersInOrder)
{
    const auto eight = deserialize_session(kEightArray + "]");
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->user_id, "u1");
    EXPECT_TRUE(eight->company_id.is_null());
    EXPECT_EQ(eight->expires_at, "2030");
    EXPECT_EQ(eight->auth_method, "password");

    // Ten elements fill the flag and the address and leave only the last member, auth_method, to
    // its default: the optional tail need not be given whole.
    const auto ten = deserialize_session(kEightArray + R"(, true, "wss://s"])");
    ASSERT_TRUE(ten);
    EXPECT_TRUE(ten->use_websocket);
    EXPECT_EQ(ten->websocket_url, "wss://s");
    EXPECT_EQ(ten->auth_method, "password");
}

TEST(SessionWriterTest, WritesDeclaredOrderWithTwoSpacesAndNoLineEnd)
{
    Session s;
    s.session_token = "tok";
    s.user_id = "u1";
    s.extension = "201";
    s.group_id = "g1";
    // The company's keys are given as name, then ids, but come out as ids, then name, because this
    // JSON type sorts object keys. The record's own members keep their declared order.
    s.company_id = json{{"name", "Acme \"Ltd\""}, {"ids", {1, 2}}};
    s.xsi_base_url = "https://xsi.example";
    s.expires_at = "2030-01-01";
    s.xsi_user_id = "u1";
    s.use_websocket = true;
    // An empty address is still written, as an empty text, and not left out.
    s.websocket_url = "";
    s.auth_method = "password";
    s.password = "secret";

    const auto text = serialize_session(s);
    ASSERT_TRUE(text);
    // The raw text ends directly after the brace, so a line end added by the writer would fail.
    // The password set above has no place in it.
    EXPECT_EQ(*text, R"({
  "session_token": "tok",
  "user_id": "u1",
  "extension": "201",
  "group_id": "g1",
  "company_id": {
    "ids": [
      1,
      2
    ],
    "name": "Acme \"Ltd\""
  },
  "xsi_base_url": "https://xsi.example",
  "expires_at": "2030-01-01",
  "xsi_user_id": "u1",
  "use_websocket": true,
  "websocket_url": "",
  "auth_method": "password"
})");

    auto back = deserialize_session(*text);
    ASSERT_TRUE(back);
    // The password was not written, so what is read back has none; it must be cleared here before
    // the two sessions can be equal.
    s.password.clear();
    EXPECT_EQ(*back, s);
}

TEST(SessionWriterTest, KeepsANullCompanyAndNonAsciiText)
{
    Session s;
    s.user_id = "Zoë";
    s.company_id = nullptr;
    const auto text = serialize_session(s);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"company_id\": null,"), std::string::npos);
    EXPECT_NE(text->find("\"user_id\": \"Zoë\","), std::string::npos);
}

}  // namespace
}  // namespace quendal
