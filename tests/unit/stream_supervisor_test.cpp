/*
 * Drives the loop that keeps one stream generation connected: how long it waits after each kind of
 * session end, when it signs in again by itself, when it polls for calls and when it asks for a
 * program restart. Scripted tests hand it a queue of session results and step a manual clock from
 * wait to wait, so the list of waits is what they compare. Sign-in and polling still cross real
 * loopback sockets, hence the waiting on conditions between clock steps. The live fixture runs
 * real WebSocket sessions instead, and two plain tests cover the number and address rules.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>

#include "app/login_window.h"
#include "calls/call_records.h"
#include "calls/stream_supervisor.h"
#include "calls/websocket_session.h"
#include "context/identity.h"
#include "core/app_state.h"
#include "core/data_dir.h"
#include "platform/vault.h"
#include "tests/fake_service/fake_service.h"
#include "tests/support/manual_clock.h"
#include "tests/support/program.h"
#include "tests/support/recording_shell.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeService;
using test::Reply;
using test::wait_until;
using Result = std::expected<void, StreamError>;

// SetUp stores it as the current generation and start passes it to the supervisor. The two must
// agree, or the loop takes itself for superseded; the expected "gen=3" log lines rest on it too.
constexpr std::uint64_t kGeneration = 3;
const Result kClean{};

// The kind of error is worked out from the text, so a case built this way also tests that reading:
// "LOCKED:60" becomes a lock that asks for 60 s, and a text with 401 in it a refusal. Cases that
// build a StreamError themselves skip this step.
Result fails(std::string text)
{
    return std::unexpected(stream_error_of_text(std::move(text)));
}

// The credential vault as a map; "not found" for a missing account.
class MapVault final : public platform::Vault {
public:
    // Open to the tests, which seed it, empty it and compare it whole to show that a failed
    // sign-in stored nothing.
    std::map<std::string, std::string> entries;

    QCoro::Task<std::expected<std::string, platform::VaultError>> get(std::string account) override
    {
        auto it = entries.find(account);
        if (it == entries.end())
            co_return std::unexpected(platform::VaultError{platform::VaultError::Kind::NotFound, "not found"});
        co_return std::string(it->second);  // a copy: QCoro moves from what `co_return` names
    }
    QCoro::Task<std::expected<void, platform::VaultError>> set(std::string account, std::string secret) override
    {
        entries[account] = secret;
        co_return std::expected<void, platform::VaultError>{};
    }
    QCoro::Task<std::expected<void, platform::VaultError>> remove(std::string account) override
    {
        // Erasing a key that is not there does nothing, so removing an unknown account succeeds,
        // unlike reading one.
        entries.erase(account);
        co_return std::expected<void, platform::VaultError>{};
    }
};

// The user id is also the vault key that SetUp fills. The password stands both here and in the
// vault, but signing in again reads the vault: emptying it makes that fail even though the session
// still holds "pw".
Session password_session(std::string token = "tok-1")
{
    Session s;
    s.session_token = std::move(token);
    s.user_id = "u1";
    s.xsi_user_id = "u1";
    s.extension = "100";
    s.auth_method = "password";
    s.password = "pw";
    return s;
}

// A supervisor whose sessions answer from a script, in virtual time; the calls-list fallback and the
// re-authentication talk to the loopback service over real sockets.
class StreamSupervisorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        service.on("GET", "/v1/quendal/poll", Reply::json(200, R"({"data":{"calls":[{"id":1},{"id":2}]}})"));
        state.session.set(password_session());
        vault.entries["u1"] = "pw";
        // Both this flag and the generation below are needed before start; with either one missing
        // the supervisor would stop at its first turn.
        state.polling_enabled.set(true);
        state.stream_generation.store(kGeneration);
    }

    void TearDown() override
    {
        if (task) {
            // Polling goes off before the clock moves. Otherwise a supervisor left asleep by a
            // test that stopped early would wake, run another session and might sleep again, so
            // this loop could go on without end.
            state.polling_enabled.set(false);
            while (clock.advance_to_next()) {
            }
            // The coroutine uses the fixture's members, so it has to end before they are
            // destroyed. Real time is allowed for a request that is still on its way.
            EXPECT_TRUE(wait_until([&] { return finished(); }, 10s));
        }
    }

    // Swaps the steps that would reach outside the test: sessions come from the script, a restart
    // only notes its reason and the error probe only counts. The sign-in window function stays the
    // real one, and its effect shows in the recording shell. The callbacks hold `this`, so the
    // fixture must outlive the task.
    StreamSupervisorSeams seams()
    {
        return StreamSupervisorSeams{
            .service_base_url = service.base_url().toStdString(),
            .run_session = [this](AppHandle, HttpClient&, StreamTracker&, std::string ws_address, std::string,
                                  std::string token,
                                  std::uint64_t) { return scripted_session(std::move(ws_address), std::move(token)); },
            .restart = [this](AppHandle, const std::string& reason) { restarts.push_back(reason); },
            .start_error_probe = [this](AppHandle) { ++probes; },
            .show_sign_in = show_login_window,
        };
    }

    // Once the script is spent, polling stops and the session ends cleanly, so the supervisor ends.
    QCoro::Task<Result> scripted_session(std::string ws_address, std::string token)
    {
        // Noted before the script is looked at, so the closing session is recorded as well: three
        // scripted results leave four addresses and four tokens.
        addresses.push_back(std::move(ws_address));
        tokens.push_back(std::move(token));
        if (script.empty()) {
            // Must come before the clean end is returned: a clean end is followed by an immediate
            // reconnect, and only the switched-off flag stops the loop there.
            state.polling_enabled.set(false);
            co_return kClean;
        }
        // Copied out first, because pop_front destroys the element that front refers to.
        Result next = script.front();
        script.pop_front();
        co_return next;
    }

    // The task runs at once up to its first real suspension. With no session there is none, so it
    // is already finished when this returns.
    void start() { task.emplace(stream_supervisor(app, kGeneration, seams())); }
    bool finished() const { return task && task->isReady(); }

    // Runs the supervisor to its end (or `limit` waits), each wait passing in virtual time; returns
    // the waits in seconds.
    std::vector<std::uint64_t> run(std::size_t limit = 50)
    {
        std::vector<std::uint64_t> waits;
        while (waits.size() < limit) {
            // Between two sleeps the supervisor may be busy with a real request, so this turns the
            // event loop until it sleeps again or ends. Moving the clock earlier would find no
            // sleeper and lose a wait from the list.
            if (!wait_until([&] { return clock.sleepers() > 0 || finished(); })) {
                ADD_FAILURE() << "the supervisor neither waits nor ends";
                break;
            }
            // The condition above held, so no sleeper means that the supervisor has ended.
            if (clock.sleepers() == 0)
                break;
            const auto before = clock.unix_millis();
            clock.advance_to_next();
            // Read off the clock and not from the supervisor, in whole seconds: a jump of 1800000
            // ms is stored as 1800, and a part of a second would be cut off.
            waits.push_back((clock.unix_millis() - before) / 1000);
        }
        return waits;
    }

    std::string log() const { return test::read_file(data_dir.path() + "/quendal.log"); }
    std::size_t count_in_log(const std::string& text) const
    {
        const std::string all = log();
        std::size_t n = 0;
        // The search goes on one character after each hit, so the number is that of all places
        // where the text begins, even overlapping ones.
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

    test::TempDataDir data_dir;
    test::ManualClock clock;
    test::RecordingShell shell;
    MapVault vault;
    AppState state{data_dir.path(), std::nullopt, 0, 0};
    CallRegistry calls;
    AppHandle app{.state = &state, .calls = &calls, .shell = &shell, .vault = &vault, .clock = &clock};
    FakeService service;
    std::deque<Result> script;
    std::vector<std::string> tokens;
    std::vector<std::string> addresses;
    std::vector<std::string> restarts;
    int probes = 0;
    // Declared last so that it is destroyed first, while the state, clock, service and script it
    // works with still exist.
    std::optional<QCoro::Task<>> task;
};

// A script and the waits it must cause. A failed result gives one wait and a clean end gives none,
// so error, error, clean, error yields three waits: 1, 2, 1. The clean session that follows the
// spent script adds none either.
struct WaitCase {
    const char* name;
    std::vector<Result> script;
    std::vector<std::uint64_t> waits;
};

class SupervisorWaitTest : public StreamSupervisorTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SupervisorWaitTest, WaitsAsTheAnswersAsk)
{
    // An OAuth session: the third 401 cannot re-authenticate, so the 401 waits stay 30 s, then 1800 s.
    Session oauth = password_session();
    oauth.auth_method = "oauth";
    state.session.set(oauth);
    script.assign(GetParam().script.begin(), GetParam().script.end());
    start();
    EXPECT_EQ(run(), GetParam().waits);
    EXPECT_TRUE(finished());
    // Holds for the five locks of "locked_steps" too: 5 + 15 + 30 + 30 = 80 s pass before the
    // fifth answer, which is short of the two minutes that a restart takes.
    EXPECT_TRUE(restarts.empty());
}

// Carries neither a 401 nor a lock in its text, so it counts as an ordinary error and takes the
// doubling backoff.
const Result kError = fails("ws_connect: Connection refused");
const Result k401 = fails("401 Unauthorized");

// Errors double from 1 s up to a cap, so 16 is followed by 30 and not 32. Locks step 5, 15, 30 and
// from the fourth on take the larger of 30 and the number asked: 10 gives 30, 45 gives 45. A
// refusal is looked for before a lock, which is why "LOCKED:401" waits 30 s and not 5. A lock puts
// the backoff back to 1 and an error starts the lock steps again, whereas a refusal leaves the
// backoff where it was, so 1, 2, 30 goes on with 4.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SupervisorWaitTest,
    ::testing::Values(
        WaitCase{"backoff_doubles_to_thirty", std::vector<Result>(8, kError), {1, 2, 4, 8, 16, 30, 30, 30}},
        WaitCase{"clean_end_resets_backoff", {kError, kError, kClean, kError}, {1, 2, 1}},
        WaitCase{"unauthorized_thirty_then_half_hour", std::vector<Result>(5, k401), {30, 30, 30, 1800, 1800}},
        WaitCase{"unauthorized_anywhere_in_the_text",
                 {fails("ws_read: Unauthorized by peer"), fails("LOCKED:401")},
                 {30, 30}},
        WaitCase{"locked_steps", std::vector<Result>(5, fails("LOCKED:10")), {5, 15, 30, 30, 30}},
        WaitCase{"locked_asks_longer", std::vector<Result>(4, fails("LOCKED:+45")), {5, 15, 30, 45}},
        WaitCase{"locked_bad_number_is_sixty", std::vector<Result>(4, fails("LOCKED:abc")), {5, 15, 30, 60}},
        WaitCase{"locked_resets_backoff_and_errors_reset_locked",
                 {kError, kError, fails("LOCKED:60"), kError, fails("LOCKED:60")},
                 {1, 2, 5, 1, 5}},
        WaitCase{"unauthorized_leaves_backoff_alone", {kError, kError, k401, kError}, {1, 2, 30, 4}},
        WaitCase{"forbidden_is_an_error", {fails("403: HTTP error: 403 Forbidden")}, {1}},
        WaitCase{"locked_time_is_read_from_the_error_not_its_text",
                 std::vector<Result>(4, std::unexpected(StreamError{.kind = StreamError::Kind::Locked,
                                                                    .lock_seconds = 90,
                                                                    .text = "held elsewhere"})),
                 {5, 15, 30, 90}},
        WaitCase{"a_forbidden_upgrade_is_an_error",
                 {std::unexpected(StreamError::forbidden("HTTP error: 403 Forbidden"))},
                 {1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamSupervisorTest, FromTheThirdErrorItProbesOnceRebuildsAndPolls)
{
    script.assign(5, kError);
    start();
    EXPECT_EQ(run(), (std::vector<std::uint64_t>{1, 2, 4, 8, 16}));
    // Five errors in a row but one probe and one rebuild: both belong to the third error itself,
    // while the poll is repeated at the third, fourth and fifth.
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(count_in_log("STREAM: rebuilding HTTP client to drop stale connection pool"), 1u);
    EXPECT_EQ(service.requests_to("/v1/quendal/poll").size(), 3u);
    EXPECT_EQ(count_in_log("POLL FALLBACK: got 2 calls"), 3u);
    EXPECT_TRUE(logged("STREAM ERROR (#1): ws_connect: Connection refused"));
    EXPECT_TRUE(logged("STREAM ERROR (#5): ws_connect: Connection refused"));
    for (const auto& poll : service.requests_to("/v1/quendal/poll"))
        EXPECT_EQ(poll.header("authorization"), "Bearer tok-1");
}

TEST_F(StreamSupervisorTest, AFailingFallbackIsLoggedAndCountsNowhere)
{
    // A 401 from the poll must not be taken for a refusal by the stream. The waits keep doubling,
    // the two polls at errors 3 and 4 are logged, and no new sign-in is tried.
    service.on("GET", "/v1/quendal/poll", Reply::json(401, "{}"));
    script.assign(4, kError);
    start();
    EXPECT_EQ(run(), (std::vector<std::uint64_t>{1, 2, 4, 8}));
    EXPECT_EQ(count_in_log("POLL FALLBACK ERROR: 401 Unauthorized"), 2u);
    EXPECT_TRUE(logged("STREAM ERROR (#4)"));
    EXPECT_FALSE(logged("attempting one silent re-auth"));
}

TEST_F(StreamSupervisorTest, OneSilentReauthenticationAtTheThirdRefusal)
{
    service.on("POST", "/v1/quendal/auth",
               Reply::json(200, R"({"data":{"session_token":"tok-2","user_id":"u2","extension":"101",
                   "websocket_url":"ws://elsewhere/ws"}})"));
    // Set beforehand to show that a successful sign-in clears it, so that the window may open
    // again after a later failure.
    state.login_window_shown.store(true);
    script.assign(3, k401);
    start();
    // The third refusal is followed by a successful sign-in, and the wait is then 2 s instead of
    // 30.
    EXPECT_EQ(run(), (std::vector<std::uint64_t>{30, 30, 2}));
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[2], "tok-1");
    EXPECT_EQ(tokens[3], "tok-2");
    // The address chosen at start stays, even though the new session names another.
    EXPECT_EQ(addresses[3], addresses[0]);
    EXPECT_TRUE(logged("STREAM: 3 consecutive 401s, attempting one silent re-auth"));
    EXPECT_TRUE(logged("STREAM: silent re-auth succeeded, resuming with fresh session"));
    EXPECT_FALSE(state.login_window_shown.load());

    const auto held = state.session.get();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->session_token, "tok-2");
    EXPECT_EQ(held->user_id, "u2");
    EXPECT_EQ(held->xsi_user_id, "u2");
    // The reply carries no password, so the new session has to keep the one that was used; without
    // it and the vault entry below, the next silent sign-in would have nothing to send.
    EXPECT_EQ(held->password, "pw");
    EXPECT_EQ(held->auth_method, "password");
    // Stored under the user id that the service returned, since the next sign-in looks it up by
    // the new session's id. The old entry is left in place.
    EXPECT_EQ(vault.entries.at("u2"), "pw");
    EXPECT_EQ(vault.entries.at("u1"), "pw");
    EXPECT_EQ(json::parse(test::read_file(data_dir.path() + "/session.json")).at("session_token"), "tok-2");

    const auto auth = service.requests_to("/v1/quendal/auth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(json::parse(auth[0].body.toStdString()), json::parse(R"({"user_id":"u1","password":"pw"})"));
    // The old token has just been refused, so the sign-in goes out without it and relies on the
    // user id and password alone.
    EXPECT_EQ(auth[0].header("authorization"), "");
    // The quote after the password is how it would look inside a logged JSON body.
    EXPECT_FALSE(logged("pw\""));
}

TEST_F(StreamSupervisorTest, AFailedReauthenticationSurfacesTheSignedOutStateOnce)
{
    // Gives the shell an existing login window, so that opening it appears as a show and a focus.
    shell.windows["login"] = {};
    vault.entries.clear();
    script.assign(5, k401);
    start();
    // The refusal count keeps growing after the failed sign-in: the third still waits 30 s, and
    // from the fourth on it is 1800 s.
    EXPECT_EQ(run(), (std::vector<std::uint64_t>{30, 30, 30, 1800, 1800}));
    EXPECT_EQ(count_in_log("STREAM: silent re-auth unavailable/failed (no password in keyring), surfacing signed-out "
                           "state"),
              1u);
    // Refusals four and five find the attempt already made, so neither the sign-in nor the window
    // is repeated.
    EXPECT_EQ(count_in_log("STREAM: persistent 401 and no silent re-auth path, opening login window once"), 1u);
    EXPECT_EQ(shell.tray_tooltip, "Quendal: signed out, click to log in");
    EXPECT_TRUE(shell.has_operation("show login"));
    EXPECT_TRUE(shell.has_operation("focus login"));
    EXPECT_TRUE(state.login_window_shown.load());
    EXPECT_TRUE(logged("STREAM: 401 (3x, retrying in 30s)"));
    EXPECT_TRUE(logged("STREAM: 401 (4x, retrying in 1800s)"));
    // Failing to sign in does not sign the user out: the session stays as it was, and the later
    // tries go on with it.
    EXPECT_EQ(state.session.get(), password_session());
}

TEST_F(StreamSupervisorTest, TheLoginWindowOpensOnlyOncePerGeneration)
{
    // Stands for a window that was opened earlier in this generation. The failed sign-in is still
    // reported, but no window opens; start_stream clears the flag when it begins a new generation.
    state.login_window_shown.store(true);
    vault.entries.clear();
    script.assign(3, k401);
    start();
    run();
    EXPECT_TRUE(logged("surfacing signed-out state"));
    EXPECT_FALSE(logged("opening login window once"));
}

struct CountResetCase {
    const char* name;
    std::vector<Result> script;
    bool reauth_attempted;
};

class ReauthCountTest : public StreamSupervisorTest, public ::testing::WithParamInterface<CountResetCase> {};

TEST_P(ReauthCountTest, OnlyACleanEndResetsTheRefusalCount)
{
    // With nothing in the vault the attempt fails, which does not matter here: the case asks only
    // whether it was begun.
    vault.entries.clear();
    script.assign(GetParam().script.begin(), GetParam().script.end());
    start();
    run();
    EXPECT_EQ(logged("attempting one silent re-auth"), GetParam().reauth_attempted);
}

// The attempt comes at the third refusal in the count. A clean end after the first starts the
// count again, so two more make only 2. An error or a lock in between leaves it alone, and the
// same two more make 3.
INSTANTIATE_TEST_SUITE_P(Scripts, ReauthCountTest,
                         ::testing::Values(CountResetCase{"clean_end_between", {k401, kClean, k401, k401}, false},
                                           CountResetCase{"error_between", {k401, kError, k401, k401}, true},
                                           CountResetCase{
                                               "locked_between", {k401, fails("LOCKED:5"), k401, k401}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a case may change before the re-authentication runs.
struct ReauthParts {
    AppState& state;
    MapVault& vault;
    FakeService& service;
};

struct ReauthCase {
    const char* name;
    std::function<void(ReauthParts&)> arrange;
    // Only the start of the reason is compared, because for a failed request or an unreadable
    // answer the rest is the detail of that failure.
    const char* reason_prefix;
};

class SilentReauthTest : public StreamSupervisorTest, public ::testing::WithParamInterface<ReauthCase> {};

TEST_P(SilentReauthTest, FailsWithItsReasonAndChangesNothing)
{
    ReauthParts parts{state, vault, service};
    GetParam().arrange(parts);
    // Taken after the case has made its changes, so that an emptied vault or a removed session is
    // the starting point and not counted as a change.
    const auto session_before = state.session.get();
    const auto vault_before = vault.entries;
    // Calls the sign-in directly, with no supervisor around it, and turns the event loop until the
    // request over the real socket is done.
    auto result = QCoro::waitFor(silent_reauth(app, service.base_url().toStdString()));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(GetParam().reason_prefix)) << result.error();
    EXPECT_EQ(result.error().find("pw"), std::string::npos) << "the password never shows";
    EXPECT_EQ(state.session.get(), session_before);
    EXPECT_EQ(vault.entries, vault_before);
    // session.json is written only on success, so nothing may be found in it after a failure.
    EXPECT_EQ(test::read_file(data_dir.path() + "/session.json"), "");
}

// An empty password counts as none, and an empty token in a 200 answer as missing. The service's
// own words are passed on only from error.message: {"error":"x"} has none, so the reason falls
// back to "rejected".
INSTANTIATE_TEST_SUITE_P(
    Reasons, SilentReauthTest,
    ::testing::Values(
        ReauthCase{"no_session", [](ReauthParts& t) { t.state.session.set(std::nullopt); }, "no session"},
        ReauthCase{"oauth",
                   [](ReauthParts& t) {
                       Session s = password_session();
                       s.auth_method = "oauth";
                       t.state.session.set(s);
                   },
                   "auth_method=oauth has no local credentials to re-play"},
        ReauthCase{"no_vault_entry", [](ReauthParts& t) { t.vault.entries.clear(); }, "no password in keyring"},
        ReauthCase{"empty_password", [](ReauthParts& t) { t.vault.entries["u1"] = ""; }, "no password in keyring"},
        ReauthCase{"no_answer", [](ReauthParts& t) { t.service.close(); }, "re-auth request failed: "},
        ReauthCase{"html_answer",
                   [](ReauthParts& t) {
                       t.service.on("POST", "/v1/quendal/auth", Reply{200, "<html>proxy</html>"});
                   },
                   "re-auth parse failed: "},
        ReauthCase{"refused_with_message",
                   [](ReauthParts& t) {
                       t.service.on("POST", "/v1/quendal/auth",
                                    Reply::json(401, R"({"error":{"message":"Invalid credentials"}})"));
                   },
                   "re-auth HTTP 401: Invalid credentials"},
        ReauthCase{
            "refused_without_message",
            [](ReauthParts& t) { t.service.on("POST", "/v1/quendal/auth", Reply::json(403, R"({"error":"x"})")); },
            "re-auth HTTP 403: rejected"},
        ReauthCase{"no_token",
                   [](ReauthParts& t) {
                       t.service.on("POST", "/v1/quendal/auth", Reply::json(200, R"({"data":{"session_token":""}})"));
                   },
                   "re-auth response missing session_token"}),
    [](const auto& info) { return std::string(info.param.name); });

struct HealCase {
    const char* name;
    std::uint64_t asked;  // the fourth and fifth answers' number; the fifth comes 50 + asked s after the first
    bool restarts;
};

class SelfHealTest : public StreamSupervisorTest, public ::testing::WithParamInterface<HealCase> {};

TEST_P(SelfHealTest, RestartsAfterFiveLockedAnswersOverTwoMinutes)
{
    // The first three waits are fixed at 5, 15 and 30 s, and the fourth is the number asked. With
    // 70 the fifth lock comes after 120 s and with 71 after 121 s, and the span must be more than
    // 120.
    script.assign(5, fails("LOCKED:" + std::to_string(GetParam().asked)));
    start();
    run();
    if (GetParam().restarts) {
        ASSERT_EQ(restarts, std::vector<std::string>{"auto-heal after 5 consecutive STREAM LOCKED over 2+ minutes"});
        EXPECT_TRUE(
            logged("STREAM LOCKED persistent (5+ consecutive over 2+ minutes), last resort: Quit & Restart to "
                   "clear any local zombie instance"));
        // The stamp is what bars the next restart for a while. It equals the present time because
        // the clock does not move after the fifth answer.
        EXPECT_EQ(test::read_file(data_dir.path() + "/last_auto_heal.txt"), std::to_string(clock.unix_seconds()));
        // Having asked for the restart, the supervisor ends by itself instead of beginning another
        // wait.
        EXPECT_TRUE(finished());
    } else {
        EXPECT_TRUE(restarts.empty());
        EXPECT_TRUE(logged("STREAM LOCKED (5x consecutive, 120s in this run)"));
    }
}

INSTANTIATE_TEST_SUITE_P(Boundary, SelfHealTest,
                         ::testing::Values(HealCase{"after_120s", 70, false}, HealCase{"after_121s", 71, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GuardCase {
    const char* name;
    std::string file;  // "{ago}" is replaced by now - ago
    std::uint64_t ago;
    bool barred;
};

class AutoHealGuardTest : public StreamSupervisorTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(AutoHealGuardTest, ARecentRestartBarsTheNext)
{
    std::string content = GetParam().file;
    const auto at = content.find("{t}");
    // The time stamp depends on the fixture's clock, so it can be filled in only here; the case
    // without a placeholder writes its text as it stands.
    if (at != std::string::npos)
        content.replace(at, 3, std::to_string(clock.unix_seconds() - GetParam().ago));
    test::write_file(data_file(data_dir.path(), "last_auto_heal.txt"), content);
    // This script would lead to a restart if nothing barred it, so the file's content alone
    // decides the outcome.
    script.assign(5, fails("LOCKED:71"));
    start();
    run();
    EXPECT_EQ(restarts.empty(), GetParam().barred);
    // The logged age equals `ago` to the second, although 121 s pass before the fifth lock. The
    // age is therefore taken at the start: a stamp of 299 s bars the restart even though it is 420
    // s old by then.
    EXPECT_EQ(logged("STARTUP: skipping auto-heal, previous attempt was " + std::to_string(GetParam().ago) +
                     "s ago (<5min); LOCKED will surface via wedge banner instead of looping"),
              GetParam().barred);
}

// Bars below 300 s and no longer at 300 itself. Blanks around the number and a plus sign are
// accepted; a minus sign, a fraction or an empty file is treated as if no restart had been made.
INSTANTIATE_TEST_SUITE_P(
    Files, AutoHealGuardTest,
    ::testing::Values(GuardCase{"ago_299", "{t}", 299, true}, GuardCase{"ago_300", "{t}", 300, false},
                      GuardCase{"blanks_around", " \t{t}\n", 10, true}, GuardCase{"plus_sign", "+{t}", 10, true},
                      GuardCase{"negative", "-{t}", 10, false}, GuardCase{"fraction", "{t}.5", 10, false},
                      GuardCase{"empty", "", 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamSupervisorTest, WithoutASessionItOnlyNamesItsAddressAndStops)
{
    state.session.set(std::nullopt);
    start();
    // True without a turn of the event loop, as nothing was waited for on the way.
    EXPECT_TRUE(finished());
    EXPECT_TRUE(tokens.empty());
    EXPECT_TRUE(
        logged("STREAM: WS-only path (url=ws://127.0.0.1:" + std::to_string(service.port()) + "/v1/quendal/ws)"));
    EXPECT_TRUE(logged("STREAM: stopped (gen=3)"));
    EXPECT_FALSE(logged("STREAM: connecting WebSocket"));
    // The watchdog reads this count to learn whether an old supervisor has ended, so it has to
    // come back to 0 on this short path as well.
    EXPECT_EQ(state.active_stream_tasks.load(), 0u);
}

TEST_F(StreamSupervisorTest, TheSessionsAddressWinsAndASupersededGenerationEnds)
{
    Session s = password_session();
    s.websocket_url = "wss://stream.example/ws?key=abc";
    state.session.set(s);
    start();
    // The script is empty, so the first session switches polling off and ends cleanly, and the
    // loop leaves instead of connecting again.
    EXPECT_TRUE(wait_until([&] { return finished(); }));
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0], "wss://stream.example/ws?key=abc");
    // The key is hidden in the log only; the address given to the session above still has it.
    EXPECT_TRUE(logged("STREAM: WS-only path (url=wss://stream.example/ws?key=[redacted])"));
    const std::string all = log();
    const auto closed = all.find("STREAM: server closed connection, reconnecting");
    const auto exiting = all.find("STREAM: gen 3 superseded or polling stopped, exiting");
    const auto stopped = all.find("STREAM: stopped (gen=3)");
    ASSERT_NE(closed, std::string::npos);
    EXPECT_LT(closed, exiting);
    EXPECT_LT(exiting, stopped);
}

// The session token never travels without TLS: a plain stream address from the sign-in or the
// session file gives way to the service's own endpoint.
TEST_F(StreamSupervisorTest, AStreamAddressWithoutTlsGivesWayToTheServicesEndpoint)
{
    Session s = password_session();
    // The same host and query as in the test above, so the scheme is what makes the difference.
    s.websocket_url = "ws://stream.example/ws?key=abc";
    state.session.set(s);
    start();
    EXPECT_TRUE(wait_until([&] { return finished(); }));
    ASSERT_EQ(addresses.size(), 1u);
    // This address is plain ws as well, derived from the service's http address on loopback, and
    // it is used without a refusal.
    const std::string own = "ws://127.0.0.1:" + std::to_string(service.port()) + "/v1/quendal/ws";
    EXPECT_EQ(addresses[0], own);
    EXPECT_TRUE(
        logged("STREAM: refusing stream address without TLS (url=ws://stream.example/ws?key=[redacted]), "
               "using the service's endpoint"));
    EXPECT_TRUE(logged("STREAM: WS-only path (url=" + own + ")"));
}

// The supervisor with its real WebSocket sessions against the loopback service.
class LiveStreamTest : public StreamSupervisorTest {
protected:
    void SetUp() override
    {
        // Has to run first: it starts the service and sets a session, which is then replaced by
        // one with this fixture's token.
        StreamSupervisorTest::SetUp();
        state.session.set(password_session(kToken));
        // Goes through the member at each request and does not copy it, so a test can still
        // exchange upgrade_answer after this has run.
        service.on_upgrade("/v1/quendal/ws",
                           [this](const test::RecordedRequest& request) { return upgrade_answer(request); });
    }

    // Takes the place of the base version. A live session ends only when something wakes it, so
    // the clock goes on by one ping period at a time, up to five, with real time after each for
    // the sockets to finish.
    void TearDown() override
    {
        if (task) {
            state.polling_enabled.set(false);
            // A session ends at its next tick or message.
            for (int i = 0; i < 5 && !finished(); ++i) {
                clock.advance(kPingPeriod);
                wait_until([&] { return finished(); }, 2s);
            }
            EXPECT_TRUE(finished());
            task.reset();
        }
        // Read after the supervisor is gone, so that the lines written while it shut down are
        // searched too. The token is looked for in its plain and its percent-encoded form, since
        // it travels in the address.
        const std::string all = log();
        EXPECT_EQ(all.find(kToken), std::string::npos) << "the token never reaches the log";
        EXPECT_EQ(all.find(percent_encode(kToken)), std::string::npos);
    }

    // Keeps the default session runner and sign-in window and replaces just the service address,
    // the restart and the probe, which would otherwise act beyond the test.
    void start_live()
    {
        StreamSupervisorSeams live = default_stream_supervisor_seams(app, show_login_window);
        live.service_base_url = service.base_url().toStdString();
        live.restart = [this](AppHandle, const std::string& reason) { restarts.push_back(reason); };
        live.start_error_probe = [this](AppHandle) { ++probes; };
        task.emplace(stream_supervisor(app, kGeneration, std::move(live)));
    }

    std::size_t upgrades() const { return service.requests_to("/v1/quendal/ws").size(); }
    bool connected_times(std::size_t n) const { return count_in_log("WS: connected") == n; }

    // Full of characters that have a meaning in a query string, so a token put into the address
    // without encoding would reach the service changed.
    static constexpr const char* kToken = "tok/+=&?x y";
    std::function<test::UpgradeReply(const test::RecordedRequest&)> upgrade_answer = [](const test::RecordedRequest&) {
        return test::UpgradeReply{};
    };
};

TEST_F(LiveStreamTest, AServerCloseReconnectsAtOnce)
{
    start_live();
    ASSERT_TRUE(wait_until([&] { return connected_times(1) && logged("WS: initial poll 2 calls"); }));
    const auto now = clock.unix_millis();
    service.close_websockets();
    ASSERT_TRUE(wait_until([&] { return connected_times(2); }));
    // The clock has not moved, so the reconnection cannot have gone through a wait.
    EXPECT_EQ(clock.unix_millis(), now);
    EXPECT_TRUE(logged("STREAM: server closed connection, reconnecting"));
    EXPECT_EQ(upgrades(), 2u);
    const auto first = service.requests_to("/v1/quendal/ws").front();
    EXPECT_EQ(first.query_item("token").toStdString(), kToken);
    EXPECT_EQ(first.query_item("v").toStdString(), kVersion);
}

TEST_F(LiveStreamTest, ADroppedConnectionTakesTheErrorPath)
{
    start_live();
    ASSERT_TRUE(wait_until([&] { return connected_times(1); }));
    // Ends the connection without an orderly close, which the session reports as a read error and
    // not as a clean end.
    service.drop_websockets();
    ASSERT_TRUE(wait_until([&] { return logged("STREAM ERROR (#1): ws_read: "); }));
    clock.advance(999ms);
    // Expects the condition to fail: 300 ms of real time are given so that a reconnection made too
    // early would have the chance to show.
    EXPECT_FALSE(wait_until([&] { return upgrades() == 2; }, 300ms));
    clock.advance(1ms);
    ASSERT_TRUE(wait_until([&] { return connected_times(2); }));
}

TEST_F(LiveStreamTest, RefusedUpgradesReauthenticateAndReconnectWithTheNewToken)
{
    service.on("POST", "/v1/quendal/auth",
               Reply::json(200, R"({"data":{"session_token":"tok-fresh","user_id":"u1"}})"));
    upgrade_answer = [](const test::RecordedRequest& request) {
        return request.query_item("token") == "tok-fresh" ? test::UpgradeReply{}
                                                          : test::UpgradeReply{401, R"({"error":"expired"})", false};
    };
    start_live();
    ASSERT_TRUE(wait_until([&] { return logged("STREAM: 401 (1x, retrying in 30s)"); }));
    clock.advance(30s);
    ASSERT_TRUE(wait_until([&] { return logged("STREAM: 401 (2x, retrying in 30s)"); }));
    clock.advance(30s);
    ASSERT_TRUE(wait_until([&] { return logged("STREAM: silent re-auth succeeded, resuming with fresh session"); }));
    // The three refused attempts all used the old token; the new one is first sent after the 2 s
    // wait.
    EXPECT_EQ(upgrades(), 3u);
    clock.advance(2s);
    ASSERT_TRUE(wait_until([&] { return connected_times(1); }));
    EXPECT_EQ(service.requests_to("/v1/quendal/ws").back().query_item("token"), "tok-fresh");
    EXPECT_EQ(service.requests_to("/v1/quendal/ws").back().header("authorization"), "Bearer tok-fresh");
}

TEST_F(LiveStreamTest, ALockedUpgradeWaitsFiveSeconds)
{
    // Status 423 is what the session turns into a lock; the body holds no number, and the first
    // wait is 5 s whatever number is asked.
    upgrade_answer = [](const test::RecordedRequest&) { return test::UpgradeReply{423, "{}", false}; };
    start_live();
    ASSERT_TRUE(wait_until([&] {
        return logged(
            "STREAM LOCKED (1x consecutive, 0s in this run): another connection owns this session, "
            "re-handshaking in 5s");
    }));
    clock.advance(5s);
    // The run is timed from its first lock, so the second answer reports the 5 s just waited.
    ASSERT_TRUE(wait_until([&] { return logged("STREAM LOCKED (2x consecutive, 5s in this run)"); }));
}

TEST(StreamSupervisorRulesTest, LockedSecondsAndWaits)
{
    // Whatever is not a whole unsigned number gives 60: nothing at all, a lone sign, a negative,
    // trailing letters, or 2^64, which is one more than fits.
    for (const char* sixty : {"", "+", "-", "-5", "abc", "4x", "18446744073709551616"})
        EXPECT_EQ(locked_seconds(sixty), 60u) << sixty;
    EXPECT_EQ(locked_seconds("+45"), 45u);
    EXPECT_EQ(locked_seconds("0"), 0u);
    EXPECT_EQ(locked_seconds("18446744073709551615"), 18446744073709551615u);
    // The first three waits ignore the number asked, even 600; from the fourth on it counts, but
    // never for less than 30 s.
    EXPECT_EQ(locked_wait_seconds(1, 600), 5u);
    EXPECT_EQ(locked_wait_seconds(2, 600), 15u);
    EXPECT_EQ(locked_wait_seconds(3, 600), 30u);
    EXPECT_EQ(locked_wait_seconds(4, 10), 30u);
    EXPECT_EQ(locked_wait_seconds(4, 120), 120u);
}

TEST(StreamSupervisorRulesTest, TheServicesOwnStreamAddress)
{
    // The scheme keeps its security, https to wss and http to ws, and "ws" is added to a base that
    // already ends in a slash; host, port and path stay.
    EXPECT_EQ(stream_endpoint("https://api.example.com/v1/quendal/"), "wss://api.example.com/v1/quendal/ws");
    EXPECT_EQ(stream_endpoint("http://127.0.0.1:8080/v1/quendal/"), "ws://127.0.0.1:8080/v1/quendal/ws");
}

}  // namespace
}  // namespace quendal
