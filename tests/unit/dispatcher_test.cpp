/*
 * Sends commands by name with JSON arguments through the dispatcher and checks the replies as a
 * page would receive them. A request goes in with a callback, and the callback fills a shared
 * slot, which a test reads at once for a synchronous command or after a wait for one that answers
 * later. The shell, the system and the vault behind the app handle are test doubles, so a test can
 * also ask what a command did or did not do to them. Tables of parameters cover unknown names and
 * bad arguments; single tests cover the command table, optional keys, reply timing and some
 * commands' own answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/dispatcher.h"
#include "calls/call_records.h"
#include "context/command_manifest.h"
#include "core/app_state.h"
#include "core/settings_file.h"
#include "tests/support/fake_vault.h"
#include "tests/support/program.h"
#include "tests/support/recording_shell.h"
#include "tests/support/scripted_system.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

using nlohmann::json;
using platform::IpcResult;

// The fixture gives each test its own data directory, state and doubles, so recorded operations
// and stored settings do not carry over from one test to the next.
class DispatcherTest : public ::testing::Test {
protected:
    // Dispatches and returns the reply if it came before dispatch returned.
    std::optional<IpcResult> dispatch(const std::string& command, json args = json::object(), bool* known = nullptr)
    {
        // The slot is shared with the callback because an asynchronous command may answer after
        // this function has returned, when a reference to a local would dangle.
        auto reply = std::make_shared<std::optional<IpcResult>>();
        platform::IpcRequest request;
        request.command = command;
        request.args = std::move(args);
        request.window_label = "popup-1";
        // Two results come back separately: the return value says whether the name is known, and
        // the callback brings the answer. An unknown name gives false and still gets an error
        // through the callback.
        const bool found =
            dispatch_command(app, std::move(request), [reply](IpcResult result) { *reply = std::move(result); });
        if (known)
            *known = found;
        // Kept for a reply that is still to come: the value returned below is a copy taken now,
        // and an empty copy stays empty even when the slot is filled later.
        last_reply = reply;
        return *reply;
    }

    // Dispatches and waits for the reply, however the command runs.
    IpcResult invoke(const std::string& command, json args = json::object())
    {
        dispatch(command, std::move(args));
        // A pointer of its own keeps the wait on this call's slot, whatever last_reply is set to
        // by a later dispatch.
        auto reply = last_reply;
        EXPECT_TRUE(test::wait_until([&] { return reply->has_value(); }, std::chrono::seconds(30))) << command;
        // After a timeout the slot is empty; the error "no reply" stands in for it, so the caller
        // gets an ordinary failed result and the test goes on to report its own checks.
        return reply->value_or(std::unexpected(std::string("no reply")));
    }

    std::string error_of(const std::string& command, json args = json::object())
    {
        const auto result = invoke(command, std::move(args));
        EXPECT_FALSE(result) << command << " " << (result ? result->dump() : "");
        return result ? "" : result.error();
    }

    // Must stay above state: members are initialised in the order of their declaration, and
    // state's initialiser reads data_dir.path().
    test::TempDataDir data_dir;
    test::FakeVault vault;
    test::RecordingShell shell;
    test::ScriptedSystem system;
    AppState state{data_dir.path(), std::nullopt, 0, 0};
    CallRegistry calls;
    // Holds bare pointers to the members above. Being declared after them, it is destroyed before
    // them.
    AppHandle app{.state = &state, .calls = &calls, .shell = &shell, .system = &system, .vault = &vault};
    // Null until the first dispatch, and replaced by each one, so a test that needs an earlier
    // reply must copy the pointer first.
    std::shared_ptr<std::optional<IpcResult>> last_reply;
};

// The table is made from the manifest: every command listed there has its runner, once, and the
// dispatcher knows no other.
TEST_F(DispatcherTest, KnowsTheProgramsCommandsByExactName)
{
    // A multiset keeps duplicates. If the dispatcher had runners a, a, b for a manifest of a, b,
    // plain sets would compare equal; these do not.
    std::multiset<std::string> listed;
    for (const auto& command : command_manifest::kCommands)
        listed.insert(std::string(command.name));
    const auto names = command_names();
    EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), listed);
    // The comparison above would still hold if the manifest and the table both repeated a name.
    // Folding the list into a set shows that case: a, a, b shrinks from three names to two.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size()) << "a name listed twice";
}

class UnknownCommandTest : public DispatcherTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnknownCommandTest, IsRejectedWithoutRunningAnything)
{
    // Starts as true so that the false expected below can only have been written by dispatch.
    bool known = true;
    const auto reply = dispatch(GetParam(), json::object(), &known);
    EXPECT_FALSE(known);
    // Uses dispatch rather than invoke: the rejection has to be there when the call returns. The
    // assertion also guards the dereferences that follow.
    ASSERT_TRUE(reply);
    ASSERT_FALSE(*reply);
    // The name is echoed as it came, without trimming or quoting, so the empty name gives two
    // spaces in a row between "Command" and "not".
    EXPECT_EQ(reply->error(), "Command " + GetParam() + " not found");
    EXPECT_TRUE(shell.operations.empty());
}

// Most names are near misses of get_settings: other case, a space on either side, a letter short,
// a suffix added. A lookup that folded case, trimmed or matched by prefix would accept at least
// one of them. "dismiss" does the same for dismiss_call.
INSTANTIATE_TEST_SUITE_P(Names, UnknownCommandTest,
                         ::testing::Values("Get_settings", "GET_SETTINGS", "get_settings ", " get_settings",
                                           "get_setting", "get_settings_now", "dismiss", "", "plugin:window|close"));

// One row: a command, the arguments sent and the error expected. The name becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores.
struct ArgsCase {
    const char* name;
    const char* command;
    json args;
    std::string error;  // the whole text, or its beginning when it ends in "..."

    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
    // contents of the struct.
    friend void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }
};

class ArgumentErrorTest : public DispatcherTest, public ::testing::WithParamInterface<ArgsCase> {};

TEST_P(ArgumentErrorTest, RejectsWithTheKeyCommandAndReason)
{
    const auto& c = GetParam();
    // dispatch, not invoke: an argument error that arrived late would fail here instead of being
    // waited for.
    const auto reply = dispatch(c.command, c.args);
    ASSERT_TRUE(reply) << "argument errors are answered at once";
    ASSERT_FALSE(*reply);
    // The three dots are cut off before the comparison, so "invalid args..." would ask only that
    // the error begin with "invalid args".
    if (c.error.ends_with("...")) {
        EXPECT_TRUE(reply->error().starts_with(c.error.substr(0, c.error.size() - 3))) << reply->error();
    } else {
        EXPECT_EQ(reply->error(), c.error);
    }
}

// The rows fix how arguments are judged. Keys are matched by exact case, so callid does not count
// as callId. A null for a required text is a type error, not an absent key. Arguments that are no
// object read as having no keys. Nothing is converted: "10" is no number and "true" no boolean.
// Keys are checked in declared order: with x absent and y of the wrong type, the error names x.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentErrorTest,
    ::testing::Values(
        ArgsCase{"missing_key", "dismiss_call", json::object(),
                 "invalid args `callId` for command `dismiss_call`: command dismiss_call missing required key callId"},
        ArgsCase{"wrong_case_key",
                 "dismiss_call",
                 {{"callid", "c1"}},
                 "invalid args `callId` for command `dismiss_call`: command dismiss_call missing required key callId"},
        ArgsCase{"number_for_text",
                 "dismiss_call",
                 {{"callId", 17}},
                 "invalid args `callId` for command `dismiss_call`: invalid type: number, expected a string"},
        ArgsCase{"null_for_text",
                 "dismiss_call",
                 {{"callId", nullptr}},
                 "invalid args `callId` for command `dismiss_call`: invalid type: null, expected a string"},
        ArgsCase{"args_not_an_object", "dismiss_call", json::array({"c1"}),
                 "invalid args `callId` for command `dismiss_call`: command dismiss_call missing required key callId"},
        ArgsCase{"page_log_without_its_page",
                 "log_from_page",
                 {{"message", "hello"}},
                 "invalid args `page` for command `log_from_page`: command log_from_page missing required key page"},
        ArgsCase{"text_for_number",
                 "save_popup_position",
                 {{"x", "10"}, {"y", 20}},
                 "invalid args `x` for command `save_popup_position`: invalid type: string, expected a number"},
        ArgsCase{"boolean_for_number",
                 "save_popup_position",
                 {{"x", 10}, {"y", true}},
                 "invalid args `y` for command `save_popup_position`: invalid type: boolean, expected a number"},
        ArgsCase{"first_declared_key_reported",
                 "save_popup_position",
                 {{"y", "bad"}},
                 "invalid args `x` for command `save_popup_position`: command save_popup_position missing required "
                 "key x"},
        ArgsCase{"text_for_boolean",
                 "suppress_webex_notifications",
                 {{"enable", "true"}},
                 "invalid args `enable` for command `suppress_webex_notifications`: invalid type: string, expected a "
                 "boolean"},
        ArgsCase{"optional_of_wrong_type",
                 "xsi_call_action",
                 {{"action", "answer"}, {"remoteNumber", "100"}, {"transferFrom", 5}},
                 "invalid args `transferFrom` for command `xsi_call_action`: invalid type: number, expected a string"},
        ArgsCase{"required_any_value_missing",
                 "quendal_oauth_complete",
                 {{"sessionToken", "t"},
                  {"userId", "u"},
                  {"extension", "e"},
                  {"groupId", "g"},
                  {"xsiBaseUrl", "x"},
                  {"expiresAt", "z"}},
                 "invalid args `companyId` for command `quendal_oauth_complete`: command quendal_oauth_complete "
                 "missing required key companyId"},
        ArgsCase{"settings_not_text",
                 "save_settings",
                 {{"settings", {{"a", 1}}}},
                 "invalid args `settings` for command `save_settings`: invalid type: object, expected a string"},
        ArgsCase{"url_missing", "open_in_new_window", json::object(),
                 "invalid args `url` for command `open_in_new_window`: command open_in_new_window missing required "
                 "key url"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, ExtraKeysAreIgnored)
{
    // The test registers no call, so c1 matches nothing it set up; the command still succeeds with
    // null, and the two unknown keys change nothing.
    const auto reply = dispatch("dismiss_call", {{"callId", "c1"}, {"popupId", 3}, {"extra", {1, 2}}});
    ASSERT_TRUE(reply);
    ASSERT_TRUE(*reply);
    EXPECT_TRUE((*reply)->is_null());
}

TEST_F(DispatcherTest, OptionalKeysMayBeAbsentOrNull)
{
    // Both forms reach the command (whose own answer is all that comes back), never an argument error.
    for (const json& args : {json{{"action", "answer"}, {"remoteNumber", "100"}}, json{{"action", "answer"},
                                                                                       {"remoteNumber", "100"},
                                                                                       {"transferFrom", nullptr},
                                                                                       {"answerDevice", nullptr},
                                                                                       {"extTrackingId", nullptr},
                                                                                       {"xsiCallId", nullptr}}}) {
        // The command fails for a reason of its own in this set-up. What matters is that the error
        // lacks the "invalid args" prefix, which would mean that a null was taken for a wrong
        // type.
        const auto reply = invoke("xsi_call_action", args);
        ASSERT_FALSE(reply);
        EXPECT_FALSE(reply.error().starts_with("invalid args")) << reply.error();
    }
    // An empty token keeps the sign-in from running: the command's own refusal shows the arguments got through.
    const auto with_null_company = invoke("quendal_oauth_complete", {{"sessionToken", ""},
                                                                     {"userId", "u"},
                                                                     {"extension", "e"},
                                                                     {"groupId", "g"},
                                                                     {"xsiBaseUrl", "x"},
                                                                     {"expiresAt", "z"},
                                                                     {"companyId", nullptr}});
    // companyId has to be present but may hold null. With the key left out, the same command fails
    // earlier, as the row required_any_value_missing shows.
    ASSERT_FALSE(with_null_company);
    EXPECT_EQ(with_null_company.error(), "Incomplete session data from OAuth sign-in.");
}

TEST_F(DispatcherTest, SynchronousCommandsAnswerAtOnceAndAsynchronousOnesLater)
{
    // No session has been set in this test, and the answer to that is a successful null, not an
    // error.
    const auto sync = dispatch("get_session");
    ASSERT_TRUE(sync);
    EXPECT_TRUE((*sync)->is_null());

    const auto async = dispatch("send_logs_now");
    EXPECT_FALSE(async) << "an asynchronous command answers when its task ends";
    // The pointer is copied so that the lambda below watches this dispatch's slot.
    auto reply = last_reply;
    ASSERT_TRUE(test::wait_until([&] { return reply->has_value(); }));
    // The first star reaches the optional and the second the result inside it. With one star the
    // check would only ask whether a reply came, not whether it is an error.
    EXPECT_FALSE(**reply);
}

TEST_F(DispatcherTest, SessionAndSettingsCommandsAnswerTheirValues)
{
    Session s;
    s.user_id = "u1";
    s.extension = "201";
    s.group_id = "g1";
    // Set so that the next check can show it is kept back: the reply must equal an object with
    // three keys, and a token in it would break the equality.
    s.session_token = "secret";
    state.session.set(s);

    EXPECT_EQ(invoke("get_session").value(), (json{{"user_id", "u1"}, {"extension", "201"}, {"group_id", "g1"}}));

    // Settings travel as text that contains JSON. Passing an object instead is an argument error,
    // as the row settings_not_text shows.
    ASSERT_TRUE(invoke("save_settings", {{"settings", R"({"ringtone_volume":0})"}}));
    // The reply is itself a string, so json(...) wraps the text here and does not parse it. Only
    // ringtone_volume was saved; extension and user_id carry the values of the session set above.
    EXPECT_EQ(invoke("get_settings").value(), json(R"({"extension":"201","ringtone_volume":0,"user_id":"u1"})"));

    // A lone brace is a valid string argument, so it passes the argument check and fails in the
    // command's own parsing. Only the start of the error is compared.
    const auto bad = invoke("save_settings", {{"settings", "{"}});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("Invalid JSON: "));
}

TEST_F(DispatcherTest, NewWindowRefusesOtherSchemesThroughTheDispatcher)
{
    const auto reply = invoke("open_in_new_window", {{"url", "mailto:a@example.com"}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Unsupported URL scheme (only http/https allowed): mailto:a@example.com");
    // The refusal has to come before any program is started, so the record of started programs
    // stays empty.
    EXPECT_TRUE(system.started().empty());
}

// Clearing the cache ends the program; the page hears nothing before that, so that its button stays
// busy until the window goes. A restart that cannot be prepared answers why, and nothing ends.
TEST_F(DispatcherTest, ClearingTheCacheAnswersOnlyWhenItCannotRestart)
{
    const auto ended = dispatch("clear_cache_and_restart");
    EXPECT_FALSE(ended.has_value()) << "a success the page would show while the program ends";
    // The shell double records the exit code instead of ending the test process. An exit that was
    // never asked for would leave the optional empty and fail this comparison too.
    EXPECT_EQ(shell.exit_code, 0);
    // Exactly one program is started on the way out; a second copy would show as a count of two.
    EXPECT_EQ(system.started().size(), 1u);

    // Clears the code recorded by the first half; otherwise the last check would see the old 0 and
    // not the refused restart.
    shell.exit_code.reset();
    // With no executable path there is nothing to start again, so the command has to refuse before
    // it asks the shell to exit.
    system.executable.reset();
    const auto refused = dispatch("clear_cache_and_restart");
    ASSERT_TRUE(refused.has_value());
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error(), "Cannot determine the program's path");
    EXPECT_FALSE(shell.exit_code.has_value());
}

}  // namespace
}  // namespace quendal
