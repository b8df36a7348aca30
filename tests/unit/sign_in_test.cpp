/*
 * Drives the sign-in, method check, OAuth completion and logout coroutines from call to stored
 * result. A test registers the fake service's answer, runs the coroutine to its end, then inspects
 * the places a sign-in can leave traces: the session in the state, the session file, the vault,
 * the shell and the log. A successful sign-in also raises the stream generation and turns polling
 * on, so the fixture has to stop that stream when the test ends. Refused sign-ins are checked
 * against the same places to show that nothing moved.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <QCoroTask>

#include "app/sign_in.h"
#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/local_log.h"
#include "core/session_file.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_vault.h"
#include "tests/support/program.h"
#include "tests/support/service_answers.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::wait_until;
namespace fs = std::filesystem;

// Sign-ins against a fake service of their own, with a real data folder, a vault in memory and a recording
// shell. Each sign-in starts a stream generation; the test ends it before the state goes away.
class SignInTest : public ::testing::Test {
protected:
    // The app keeps a plain pointer to a member of this fixture, so the vault must outlive any
    // work still using the app.
    SignInTest() { f.app.vault = &vault; }

    ~SignInTest() override
    {
        // Polling goes off first, since that is what lets the stream end. The wait must happen in
        // the destructor body, while the state, the vault and the log file still exist; the
        // members are destroyed after it.
        f.state->polling_enabled.set(false);
        const auto generation = f.state->stream_generation.load();
        // Generation 0 means that no sign-in got as far as starting a stream, so no stop line will
        // come and waiting for one would fail the test.
        if (generation > 0) {
            EXPECT_TRUE(wait_until([&] { return logged("STREAM: stopped (gen=" + std::to_string(generation) + ")"); }));
        }
    }

    std::expected<JsonAnswer, std::string> login(const std::string& user, const std::string& password)
    {
        // Blocks the test while the event loop keeps running, so the coroutine can await network
        // replies and timers.
        return QCoro::waitFor(quendal_login(f.app, user, password));
    }

    // A later call takes over for the following requests, which the test with two sign-ins relies
    // on.
    void answer_sign_in(Reply reply) { service.on("POST", "/v1/quendal/auth", std::move(reply)); }

    std::string log() const { return test::read_file(log_path()); }
    // Searches the whole log of the test, so a line written by an earlier step matches too.
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
    std::string session_file() const { return test::read_file(session_path(f.data_dir.path())); }

    test::AppFixture f{false};
    // A reference into f, which must therefore be declared before it.
    test::FakeService& service = f.service;
    test::FakeVault vault;
};

// The source of the values the tests expect after a full sign-in, such as tok-9, u-9 and extension
// 301. A change to that answer file has to be repeated in those checks.
QByteArray full_sign_in_answer()
{
    return test::service_answer("sign_in.json");
}

TEST_F(SignInTest, SendsTheAccountAndPasswordAsJsonWithTheClientHeader)
{
    answer_sign_in(Reply::json(200, full_sign_in_answer()));
    ASSERT_TRUE(login("alice@example.com", "p\"w"));

    const auto requests = service.requests_to("/v1/quendal/auth");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"password":"p\"w","user_id":"alice@example.com"})");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_FALSE(requests[0].header("x-quendal-client").isEmpty());
    // No token exists yet at this point, so the request must carry the client header but no
    // authorization.
    EXPECT_TRUE(requests[0].header("authorization").isEmpty());
}

TEST_F(SignInTest, ASuccessStoresTheSessionAndReadiesTheProgram)
{
    // Set beforehand so that the check for false further down proves the sign-in cleared it.
    f.state->log_ship_refused.store(true);
    answer_sign_in(Reply::json(200, full_sign_in_answer()));
    // The data folder is made, private, when the first file goes into it.
    fs::remove_all(f.data_dir.path());

    const auto answer = login("alice@example.com", "secret-pw");

    ASSERT_TRUE(answer) << answer.error();
    // The caller gets the service's document unchanged, not the session built from it.
    EXPECT_EQ(answer->value, nlohmann::json::parse(full_sign_in_answer().toStdString()));
    const auto held = f.state->session.get();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->session_token, "tok-9");
    EXPECT_EQ(held->user_id, "u-9");
    EXPECT_EQ(held->xsi_user_id, "u-9");
    EXPECT_EQ(held->company_id, 7);
    EXPECT_TRUE(held->use_websocket);
    EXPECT_EQ(held->websocket_url, "wss://ws.example.com");
    EXPECT_EQ(held->auth_method, "password");
    EXPECT_EQ(held->password, "secret-pw");

    // The password only in the vault, under the XSI account; the token only in the private file.
    EXPECT_EQ(vault.entries["u-9"], "secret-pw");
    const auto file = nlohmann::json::parse(session_file());
    EXPECT_EQ(file["session_token"], "tok-9");
    // Searches the raw text and not one parsed member, so the password would be found under any
    // key.
    EXPECT_EQ(session_file().find("secret-pw"), std::string::npos);
    struct stat st {};
    // The ASSERT stops the test if stat fails, because st would then hold nothing worth comparing.
    ASSERT_EQ(::stat(session_path(f.data_dir.path()).c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    ASSERT_EQ(::stat(f.data_dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);

    EXPECT_FALSE(f.state->log_ship_refused.load());
    // The count starts at 0, so 1 means that exactly one stream was started.
    EXPECT_EQ(f.state->stream_generation.load(), 1u);
    EXPECT_TRUE(f.state->polling_enabled.get());
    EXPECT_TRUE(f.shell.has_window("warmup"));
    EXPECT_TRUE(f.shell.autostart);
    EXPECT_TRUE(logged("LOGIN: attempting for alice@example.com"));
    EXPECT_TRUE(logged("LOGIN SUCCESS: user=u-9 ext=301 group=grp"));
    EXPECT_TRUE(logged("AUTOSTART: enabled"));
    // Neither the password nor the token may show up in the log, whatever line might carry it.
    EXPECT_FALSE(logged("secret-pw"));
    EXPECT_FALSE(logged("tok-9"));
}

TEST_F(SignInTest, ASecondSignInReplacesTheSessionAndLeavesTheEarlierVaultEntry)
{
    answer_sign_in(Reply::json(200, R"({"session_token": "t1", "user_id": "first"})"));
    ASSERT_TRUE(login("first", "pw1"));
    answer_sign_in(Reply::json(200, R"({"session_token": "t2", "user_id": "second"})"));
    // There is no logout in between. The session file is a single file and gets overwritten, but
    // vault entries are keyed by account, so the first one stays.
    ASSERT_TRUE(login("second", "pw2"));

    EXPECT_EQ(f.state->session.get()->session_token, "t2");
    EXPECT_EQ(f.state->stream_generation.load(), 2u);
    EXPECT_EQ(vault.entries["first"], "pw1");
    EXPECT_EQ(vault.entries["second"], "pw2");
    EXPECT_EQ(nlohmann::json::parse(session_file())["user_id"], "second");
}

// A keyring prompt nobody answers holds the sign-in only for the vault's time limit: the user is
// signed in for this run, and the log says why the password was not kept.
TEST_F(SignInTest, AVaultThatDoesNotAnswerLeavesTheUserSignedInForThisRun)
{
    vault.hold_answers = true;
    // Keeps the test short, and the value appears again in the log line expected below, "within
    // 100 ms".
    vault.time_limit = 100ms;
    answer_sign_in(Reply::json(200, full_sign_in_answer()));

    const auto answer = login("alice@example.com", "secret-pw");

    ASSERT_TRUE(answer) << answer.error();
    // The store was attempted exactly once and not repeated after the time limit.
    EXPECT_EQ(vault.calls, std::vector<std::string>{"set u-9"});
    EXPECT_TRUE(vault.entries.empty());
    ASSERT_TRUE(f.state->session.get());
    // The password is still held in memory, which is what makes this run work without the vault.
    EXPECT_EQ(f.state->session.get()->password, "secret-pw");
    EXPECT_EQ(nlohmann::json::parse(session_file())["session_token"], "tok-9");
    EXPECT_TRUE(logged("KEYRING: store failed: the secret store did not answer within 100 ms")) << log();
    EXPECT_TRUE(logged("LOGIN SUCCESS: user=u-9 ext=301 group=grp"));
    EXPECT_EQ(f.state->stream_generation.load(), 1u);
}

// Answers that sign in, and the session they leave.
struct ReplyShape {
    const char* name;
    const char* body;
    const char* user_id;  // also the XSI account and the vault's account
    // Compared as JSON; nullptr in the table stands for a reply without the member.
    nlohmann::json company_id;
    // Empty when the reply has no expiry or gives it as something other than text.
    const char* expires_at;
    bool use_websocket;
};

class SignInReplyShapeTest : public SignInTest, public ::testing::WithParamInterface<ReplyShape> {};

TEST_P(SignInReplyShapeTest, BuildsTheSession)
{
    const auto& c = GetParam();
    answer_sign_in(Reply::json(200, c.body));

    // The typed address differs from the "u" in the replies, so it is visible which of the two
    // became the account.
    const auto answer = login("typed@example.com", "pw");

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->value, nlohmann::json::parse(c.body));
    const auto held = f.state->session.get();
    ASSERT_TRUE(held);
    // Each body in the table must therefore carry the token "tok"; a reply without one is a
    // refusal and belongs to the other table.
    EXPECT_EQ(held->session_token, "tok");
    EXPECT_EQ(held->user_id, c.user_id);
    EXPECT_EQ(held->xsi_user_id, c.user_id);
    EXPECT_EQ(held->company_id, c.company_id);
    EXPECT_EQ(held->expires_at, c.expires_at);
    EXPECT_EQ(held->use_websocket, c.use_websocket);
    EXPECT_EQ(vault.entries[c.user_id], "pw");
}

// Runs the reply rules through the whole sign-in, down to the vault. A user_id that is missing or
// the number 12 falls back to the typed address, which then also names the vault entry. The
// websocket cases show that text is matched without trimming, that 1.0 does not count while -1 and
// 2 do, and that 9223372036854775808, one above the signed 64-bit maximum, does not.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SignInReplyShapeTest,
    ::testing::Values(
        ReplyShape{"InData", R"({"data": {"session_token": "tok", "user_id": "u", "company_id": 7,
            "expires_at": "2031", "use_websocket": "TRUE"}})",
                   "u", 7, "2031", true},
        ReplyShape{"TopLevel", R"({"session_token": "tok", "user_id": "u", "company_id": {"a": 1},
            "expires_at": "2031", "use_websocket": true})",
                   "u", nlohmann::json{{"a", 1}}, "2031", true},
        ReplyShape{"UserIdMissing", R"({"session_token": "tok"})", "typed@example.com", nullptr, "", false},
        ReplyShape{"UserIdNotText", R"({"session_token": "tok", "user_id": 12})", "typed@example.com", nullptr, "",
                   false},
        ReplyShape{"ExpiryAsNumber", R"({"session_token": "tok", "user_id": "u", "expires_at": 1900000000})", "u",
                   nullptr, "", false},
        ReplyShape{"WebsocketOne", R"({"session_token": "tok", "user_id": "u", "use_websocket": "1"})", "u", nullptr,
                   "", true},
        ReplyShape{"WebsocketTrueMixedCase", R"({"session_token": "tok", "user_id": "u", "use_websocket": "True"})",
                   "u", nullptr, "", true},
        ReplyShape{"WebsocketLeadingBlank", R"({"session_token": "tok", "user_id": "u", "use_websocket": " true"})",
                   "u", nullptr, "", false},
        ReplyShape{"WebsocketYes", R"({"session_token": "tok", "user_id": "u", "use_websocket": "yes"})", "u", nullptr,
                   "", false},
        ReplyShape{"WebsocketZeroText", R"({"session_token": "tok", "user_id": "u", "use_websocket": "0"})", "u",
                   nullptr, "", false},
        ReplyShape{"WebsocketFraction", R"({"session_token": "tok", "user_id": "u", "use_websocket": 1.0})", "u",
                   nullptr, "", false},
        ReplyShape{"WebsocketZero", R"({"session_token": "tok", "user_id": "u", "use_websocket": 0})", "u", nullptr, "",
                   false},
        ReplyShape{"WebsocketNull", R"({"session_token": "tok", "user_id": "u", "use_websocket": null})", "u", nullptr,
                   "", false},
        ReplyShape{"WebsocketMinusOne", R"({"session_token": "tok", "user_id": "u", "use_websocket": -1})", "u",
                   nullptr, "", true},
        ReplyShape{"WebsocketTwo", R"({"session_token": "tok", "user_id": "u", "use_websocket": 2})", "u", nullptr, "",
                   true},
        ReplyShape{"WebsocketAboveInt64", R"({"session_token": "tok", "user_id": "u",
            "use_websocket": 9223372036854775808})",
                   "u", nullptr, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers that do not sign in: the failure text, the log line, and nothing changed.
struct Refusal {
    const char* name;
    Reply reply;
    std::string error;     // the failure text, after the network hint when `hinted`
    std::string log_line;  // a line the log must hold
    // True when the failure text starts with the advice about a blocked network. In the table that
    // goes with answers that do not look like the service's own.
    bool hinted;
};

class SignInRefusalTest : public SignInTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SignInRefusalTest, FailsAndChangesNothing)
{
    const auto& c = GetParam();
    // Puts a session straight into the state without writing a file, so the later check that no
    // session file exists still holds.
    f.sign_in("held-token");
    f.state->log_ship_refused.store(true);
    answer_sign_in(c.reply);

    const auto answer = login("alice@example.com", "secret-pw");

    ASSERT_FALSE(answer);
    // The hint and the error are joined with nothing between them, which is why the hinted texts
    // in the table begin with a blank.
    EXPECT_EQ(answer.error(), c.hinted ? network_hint(f.context.settings) + c.error : c.error);
    EXPECT_TRUE(logged(c.log_line)) << log();
    EXPECT_FALSE(logged("secret-pw"));
    EXPECT_EQ(answer.error().find("secret-pw"), std::string::npos);
    // The earlier session must survive a failed attempt, so a wrong password does not sign the
    // user out.
    EXPECT_EQ(f.state->session.get()->session_token, "held-token");
    EXPECT_FALSE(fs::exists(session_path(f.data_dir.path())));
    EXPECT_TRUE(vault.entries.empty());
    EXPECT_EQ(f.state->stream_generation.load(), 0u);
    // Still true: a successful sign-in clears this flag, a refused one leaves it alone.
    EXPECT_TRUE(f.state->log_ship_refused.load());
    EXPECT_FALSE(f.shell.autostart);
    EXPECT_FALSE(f.shell.has_window("warmup"));
}

// Sends the body as it is with an HTML content type, like a page put in the way by a network.
Reply raw(int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = {{"Content-Type", "text/html"}};
    return reply;
}

// The service breaks the connection instead of answering, so the caller sees a network error and
// no status.
Reply dropped()
{
    Reply reply;
    reply.drop = true;
    return reply;
}

// The body is 412 characters long: 10 before the run of x, the 400, and 2 after. The log preview
// is cut at 300, so it ends inside the run, and the newline in the expected line shows that
// nothing follows the cut.
const std::string kLongPreviewBody = R"({"note": ")" + std::string(400, 'x') + R"("})";

// The outcome depends on the body more than on the status. An error message that is text is shown
// alone, for 401 and 500 alike. JSON without one counts as not coming from the service, and a body
// that is not JSON is reported as a page, even with status 200. The byte counts in the log lines
// are the body lengths: 17 for the "oops" page, 19 for the "portal" page, 0 for the empty one. A
// token beside a null "data" does not count, so that case has no session.
INSTANTIATE_TEST_SUITE_P(
    Refusals, SignInRefusalTest,
    ::testing::Values(
        Refusal{"Unauthorized", Reply::json(401, R"({"error": {"message": "Wrong e-mail or password."}})"),
                "Wrong e-mail or password.", "LOGIN FAILED: 401 - Wrong e-mail or password.", false},
        Refusal{"ForbiddenNotOurApi", Reply::json(403, QByteArray::fromStdString(kLongPreviewBody)),
                " (server answered 403 but not from our API)",
                "LOGIN BLOCKED: status=403 non-envelope body preview=" + kLongPreviewBody.substr(0, 300) + "\n", true},
        Refusal{"ServerErrorWithMessage", Reply::json(500, R"({"error": {"message": "Try later"}})"), "Try later",
                "LOGIN FAILED: 500 - Try later", false},
        Refusal{"ServerErrorMessageNotText", Reply::json(500, R"({"error": {"message": 5}})"),
                " (server answered 500 but not from our API)",
                "LOGIN BLOCKED: status=500 non-envelope body preview={\"error\": {\"message\": 5}}", true},
        Refusal{"ServerErrorNotJson", raw(500, "<html>oops</html>"), " (network returned a 500 page instead of JSON)",
                "LOGIN BLOCKED (non-JSON 500 response, 17 bytes)", true},
        Refusal{"OkButHtml", raw(200, "<html>portal</html>"), " (network returned a 200 page instead of JSON)",
                "LOGIN BLOCKED (non-JSON 200 response, 19 bytes)", true},
        Refusal{"OkButEmpty", raw(200, ""), " (network returned a 200 page instead of JSON)",
                "LOGIN BLOCKED (non-JSON 200 response, 0 bytes)", true},
        // An answer without a session token would store a session every request is refused with.
        Refusal{"OkWithoutToken", Reply::json(200, R"({"user_id": "u"})"),
                "The Quendal sign-in server answered without a session. Please try again.",
                "LOGIN FAILED: 200 - no session token in the answer", false},
        Refusal{"DataNullBesideTopLevelMembers", Reply::json(200, R"({"data": null, "session_token": "tok"})"),
                "The Quendal sign-in server answered without a session. Please try again.",
                "LOGIN FAILED: 200 - no session token in the answer", false},
        Refusal{"DataNotAnObject", Reply::json(200, R"([{"session_token": "tok"}])"),
                "The Quendal sign-in server answered without a session. Please try again.",
                "LOGIN FAILED: 200 - no session token in the answer", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInTest, NoAnswerNamesTheHintAndTheCause)
{
    answer_sign_in(dropped());
    const auto answer = login("alice@example.com", "pw");
    ASSERT_FALSE(answer);
    // Only the start is compared, because the details after it come from the network layer and may
    // be worded differently.
    EXPECT_TRUE(answer.error().starts_with(network_hint(f.context.settings) + " (details: ")) << answer.error();
    EXPECT_TRUE(logged("LOGIN ERROR: "));
    EXPECT_FALSE(f.state->session.get());
}

TEST_F(SignInTest, ATimeOutNamesTheTimeLimit)
{
    Reply hang;
    // Keeps the request open without an answer, so it ends by its own time limit.
    hang.hang = true;
    answer_sign_in(hang);
    const auto answer = login("alice@example.com", "pw");
    ASSERT_FALSE(answer);
    // Here the time-out sentence comes before the hint, while a dropped connection starts with the
    // hint. The text holds no outside wording, so it can be compared whole.
    EXPECT_EQ(answer.error(),
              "Timed out trying to reach the Quendal sign-in server. " + network_hint(f.context.settings));
    EXPECT_TRUE(logged("LOGIN ERROR: "));
    EXPECT_FALSE(f.state->session.get());
}

TEST(NetworkHintTest, NamesTheDomainsThatMustBeReachable)
{
    const std::string hint = network_hint(build_settings());
    EXPECT_TRUE(
        hint.starts_with("Couldn't reach the Quendal sign-in server. Your network is blocking our "
                         "connection. Ask your IT to allow outbound HTTPS to "));
    EXPECT_TRUE(hint.ends_with("."));
    // The fixed opening checked above contains no " and ", so a match must lie in the list after
    // it, which shows that more than one domain is named.
    EXPECT_NE(hint.find(" and "), std::string::npos);
}

// The method check hands the service's JSON to the page whatever the status.
struct MethodCheck {
    const char* name;
    Reply reply;
    std::optional<std::string> answer;  // the JSON handed on, or none for a failure
    // Compared as a prefix, since the rest is the cause of the failure; left empty for the cases
    // that expect an answer.
    std::string error_start;
};

class MethodCheckTest : public SignInTest, public ::testing::WithParamInterface<MethodCheck> {};

TEST_P(MethodCheckTest, AnswersTheDocumentOrFails)
{
    const auto& c = GetParam();
    service.on("POST", "/v1/quendal/auth/check", c.reply);

    const auto answer = QCoro::waitFor(quendal_check_auth(f.app, "bob@example.com"));

    // A dropped connection may be tried again by the network library.
    const auto requests = service.requests_to("/v1/quendal/auth/check");
    ASSERT_FALSE(requests.empty());
    // The account goes under "email" here, whereas the sign-in itself sends it as "user_id".
    EXPECT_EQ(requests[0].body, R"({"email":"bob@example.com"})");
    EXPECT_FALSE(requests[0].header("x-quendal-client").isEmpty());
    EXPECT_TRUE(requests[0].header("authorization").isEmpty());
    if (c.answer) {
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->value, nlohmann::json::parse(*c.answer));
    } else {
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().starts_with(c.error_start)) << answer.error();
    }
    // The method check leaves no trace in the log, not even when it fails.
    EXPECT_EQ(log(), "");
}

// A 404 with a JSON body is a success here and reaches the caller as it is. The two failures are a
// body that does not parse and no answer at all, each with its own opening words.
INSTANTIATE_TEST_SUITE_P(
    Answers, MethodCheckTest,
    ::testing::Values(MethodCheck{"Provider", Reply::json(200, R"({"social_signin": true, "provider": "google"})"),
                                  R"({"social_signin": true, "provider": "google"})", ""},
                      MethodCheck{"Password", Reply::json(200, R"({"social_signin": false})"),
                                  R"({"social_signin": false})", ""},
                      MethodCheck{"NotFoundWithJson", Reply::json(404, R"({"error": {"message": "no such account"}})"),
                                  R"({"error": {"message": "no such account"}})", ""},
                      MethodCheck{"NotJson", raw(200, "<html></html>"), std::nullopt, "Invalid response: "},
                      MethodCheck{"NoAnswer", dropped(), std::nullopt, "Could not check auth method: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds the least that is accepted: token, user and extension are filled, the rest is blank. Tests
// change single members of this copy.
OAuthCompletion completion()
{
    return OAuthCompletion{.session_token = "o-tok",
                           .user_id = "carol@example.com",
                           .extension = "401",
                           .group_id = "",
                           .xsi_base_url = "",
                           .expires_at = "",
                           .company_id = nullptr};
}

TEST_F(SignInTest, OAuthCompletionStoresAnOAuthSessionWithoutTheVault)
{
    auto values = completion();
    values.company_id = nlohmann::json{{"id", 3}};
    const auto answer = QCoro::waitFor(quendal_oauth_complete(f.app, values));

    ASSERT_TRUE(answer) << answer.error();
    // The answer echoes the values handed in, as compact JSON with sorted keys. The sign-in method
    // and websocket settings are in the session file but not in this answer.
    EXPECT_EQ(answer->value.dump(),
              R"({"company_id":{"id":3},"expires_at":"","extension":"401","group_id":"","session_token":"o-tok",)"
              R"("user_id":"carol@example.com","xsi_base_url":""})");
    const auto file = nlohmann::json::parse(session_file());
    EXPECT_EQ(file["auth_method"], "oauth");
    // The completion has no websocket member, so this true is set by the sign-in code itself, with
    // an empty address beside it.
    EXPECT_EQ(file["use_websocket"], true);
    EXPECT_EQ(file["websocket_url"], "");
    EXPECT_EQ(file["company_id"], nlohmann::json({{"id", 3}}));
    // An OAuth session has no password, so the vault must not even be asked.
    EXPECT_TRUE(vault.calls.empty());
    const auto held = f.state->session.get();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->xsi_user_id, "carol@example.com");
    EXPECT_EQ(held->password, "");
    EXPECT_EQ(f.state->stream_generation.load(), 1u);
    EXPECT_TRUE(f.shell.autostart);
    EXPECT_TRUE(f.shell.has_window("warmup"));
    EXPECT_TRUE(logged("OAUTH LOGIN: setting up session for carol@example.com"));
    EXPECT_TRUE(logged("OAUTH LOGIN SUCCESS: user=carol@example.com ext=401 group="));
    // Autostart is switched on as in a password sign-in, but this path does not write the log line
    // for it.
    EXPECT_FALSE(logged("AUTOSTART: enabled"));
}

TEST_F(SignInTest, OAuthCompletionWithoutTokenUserOrExtensionFails)
{
    f.sign_in("held-token");
    // Walks over pointers to the three required members and blanks one per turn in a fresh copy,
    // so each is shown to be required by itself.
    for (auto blank : {&OAuthCompletion::session_token, &OAuthCompletion::user_id, &OAuthCompletion::extension}) {
        auto values = completion();
        values.*blank = "";
        const auto answer = QCoro::waitFor(quendal_oauth_complete(f.app, values));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "Incomplete session data from OAuth sign-in.");
    }
    // The check comes before any change: the held session stays, no file is written and no stream
    // starts.
    EXPECT_EQ(f.state->session.get()->session_token, "held-token");
    EXPECT_FALSE(fs::exists(session_path(f.data_dir.path())));
    EXPECT_EQ(f.state->stream_generation.load(), 0u);
}

TEST_F(SignInTest, LogoutDropsTheSessionStopsPollingAndClearsTheStore)
{
    answer_sign_in(Reply::json(200, R"({"session_token": "t1", "user_id": "dave"})"));
    ASSERT_TRUE(login("dave", "pw"));
    // Makes sure the file is there first; otherwise its absence after the logout would prove
    // nothing.
    ASSERT_TRUE(fs::exists(session_path(f.data_dir.path())));

    QCoro::waitFor(quendal_logout(f.app));

    EXPECT_FALSE(f.state->session.get());
    EXPECT_FALSE(f.state->polling_enabled.get());
    EXPECT_FALSE(fs::exists(session_path(f.data_dir.path())));
    // Logging out removes the vault entry, unlike signing in as someone else, which leaves the
    // earlier one.
    EXPECT_FALSE(vault.entries.contains("dave"));
    EXPECT_TRUE(logged("LOGOUT"));
}

TEST_F(SignInTest, LogoutWhileSignedOutStillLogsAndStopsPolling)
{
    // Switched on by hand, as there is no session that would have done it, so that the logout has
    // something to turn off.
    f.state->polling_enabled.set(true);
    QCoro::waitFor(quendal_logout(f.app));
    EXPECT_FALSE(f.state->polling_enabled.get());
    EXPECT_TRUE(logged("LOGOUT"));
}

}  // namespace
}  // namespace quendal
