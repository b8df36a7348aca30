// The call actions from outside the popup against the real program: `quendal --answer` and its
// siblings as a later launch of the same user, and the same actions asked on the session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include "tests/fake_service/call_frames.h"
#include "tests/fake_service/fake_xsi.h"
#include "tests/support/call_road_program.h"
#include "tests/support/popup_view.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

using test::CallRoadProgram;

// These tests ring calls on a fake phone platform, act on them through a second launch or a
// session bus message, and compare the requests the platform received with the expected ones. A
// test first builds the road, starts its program and rings a call, which gives it a popup page to
// watch. The fake platform's call list is what the requests are judged against, while the popup
// state and the program's log show that the running program followed. The launches share the
// running program's home directory, and the refusal test also covers homes with no program and
// with nobody signed in.
constexpr auto kLimit = std::chrono::seconds(60);
// Left without its closing parenthesis so that each use can finish the expression: adding ")"
// reads the state, adding " === 'held')" makes it a condition to wait for.
const QString kUiState = QStringLiteral("import('/popup_store.js').then((m) => m.state.controls.uiState");

// What a later launch with `arguments` ended with: its exit code and what it printed.
struct Launch {
    // An empty value equals neither 0 nor 1, so a launch without an exit code fails the
    // comparisons in the tests.
    std::optional<int> code;
    std::string output;
};

// The output is collected only after the wait for the exit, so it holds what the launch printed up
// to its end.
Launch launch(const std::string& home, std::vector<std::string> arguments)
{
    test::Program program(home);
    program.set_arguments(std::move(arguments));
    program.start();
    Launch done{.code = program.wait_for_exit(kLimit), .output = {}};
    done.output = program.output();
    return done;
}

// One signed-in program with its own XSI server, whose calls the tests ring.
class CallVerbsRoad {
public:
    // The server has to listen before the program is built, because its base URL goes into the
    // program's options.
    explicit CallVerbsRoad(const std::string& name)
        : account_(test::call_road_account(name)), xsi_(QByteArray::fromStdString(account_))
    {
        EXPECT_TRUE(xsi_.listen());
        road_ = std::make_unique<CallRoadProgram>(
            name, test::CallRoadOptions{.account = account_,
                                        .settings = {{"ringtone_enabled", false}, {"wrap_up_seconds", 0}},
                                        .xsi_base_url = xsi_.base_url().toStdString(),
                                        .extra_env = {{"QUENDAL_TEST_BUS_NAME", bus_name(name)}}});
    }

    // Hyphens become underscores because the bus test also turns this name into an object path,
    // and D-Bus allows only letters, digits and underscores between the slashes of a path. For
    // example, "e2e-verbs-bus" ends the name as "e2e_verbs_bus".
    static std::string bus_name(const std::string& name)
    {
        std::string id = name;
        std::ranges::replace(id, '-', '_');
        return "com.halverin.quendal.test." + id;
    }

    CallRoadProgram& road() { return *road_; }
    test::FakeXsi& xsi() { return xsi_; }

    // Uses the home of the running program; "hang-up" is launched as "--hang-up".
    Launch run(const std::string& verb) { return launch(road_->home().path(), {"--" + verb}); }

    // Rings call `id` on the platform and on the stream, and waits for its popup page.
    std::unique_ptr<test::PopupView> ring(std::int64_t id, std::vector<test::FakeXsiCall>& listed)
    {
        const auto call = test::ringing_call(id);
        // The caller owns the list and the platform is given all of it, so calls from earlier
        // rings stay listed until the caller clears them. The platform lists the call before the
        // stream frame announces it.
        listed.push_back(
            {.call_id = call.primary_call_id, .ext_tracking_id = {}, .remote_number = "tel:" + call.remote_number});
        xsi_.set_calls(listed);
        road_->service().send_text(test::lifecycle_frame("open", call, 1));
        auto popup = test::PopupView::open(*road_, std::to_string(id));
        // A popup page that opens without its answer button counts as a failure, so a non-null
        // result is a popup ready to be answered.
        if (popup && !popup->wait_shown("#answerBtn"))
            return nullptr;
        return popup;
    }

    // The action requests the platform received, as "METHOD <call id path>[?query]".
    std::vector<std::string> actions() const
    {
        std::vector<std::string> out;
        // The prefix is cut off by its length, without comparing it, so this relies on every
        // request other than a GET lying below this path.
        const QByteArray calls = xsi_.user_path() + "/calls/";
        for (const auto& r : xsi_.requests())
            if (r.method != "GET")
                out.push_back((r.method + " " + r.path.mid(calls.size()) + (r.query.isEmpty() ? "" : "?" + r.query))
                                  .toStdString());
        return out;
    }

    bool wait_for_actions(std::size_t count) const
    {
        return test::wait_until([&] { return actions().size() >= count; }, kLimit);
    }

private:
    std::string account_;
    // Declared before the program, so it is destroyed after it and the program has its server
    // until the end.
    test::FakeXsi xsi_;
    std::unique_ptr<CallRoadProgram> road_;
};

// Each action from the terminal reaches the platform as the popup's own button would send it, and the
// popup follows: answer, hold, resume and hang up one call, then decline a second.
TEST(CallVerbsRoadTest, EachCommandLineActionReachesThePlatformAndThePopupFollows)
{
    CallVerbsRoad verbs("e2e-verbs");
    ASSERT_FALSE(verbs.road().missing_prerequisite()) << verbs.road().missing_prerequisite().value_or("");
    ASSERT_TRUE(verbs.road().start()) << verbs.road().diagnostics();
    std::vector<test::FakeXsiCall> listed;
    auto popup = verbs.ring(4701, listed);
    ASSERT_TRUE(popup) << verbs.road().diagnostics();

    struct Step {
        std::string verb;
        std::string request;
        std::optional<QString> ui_state;  // none: the popup closes
    };
    // The order matters: each step starts from the state the one before left, and step i expects
    // exactly i + 1 requests so far. Answer and resume send the same Talk request, so the count is
    // what tells a new one from the old.
    const std::vector<Step> steps{{"answer", "PUT callhalf-4701%3A0/Talk", "answered"},
                                  {"hold", "PUT callhalf-4701%3A0/Hold", "held"},
                                  {"resume", "PUT callhalf-4701%3A0/Talk", "answered"},
                                  {"hang-up", "DELETE callhalf-4701%3A0", std::nullopt}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const Launch done = verbs.run(step.verb);
        EXPECT_EQ(done.code, 0) << step.verb << ": " << done.output << verbs.road().diagnostics();
        EXPECT_EQ(done.output, "") << step.verb;
        // Read without waiting, so the request must have reached the platform by the time the
        // launch ended. It is an assertion because back() on an empty list would be undefined.
        ASSERT_EQ(verbs.actions().size(), i + 1) << step.verb << verbs.road().diagnostics();
        EXPECT_EQ(verbs.actions().back(), step.request) << step.verb;
        // The space after the id keeps a longer id that begins with 4701 from matching.
        EXPECT_TRUE(verbs.road().wait_for_log_line("CALL ACTION: " + step.verb + " call_id=4701 "));
        if (step.ui_state)
            EXPECT_TRUE(popup->wait_for(kUiState + " === '" + *step.ui_state + "')"))
                << step.verb << ": " << popup->text_of(kUiState + ")");
        else
            EXPECT_TRUE(test::wait_until([&] { return !verbs.road().has_popup_page("4701"); }, kLimit))
                << verbs.road().diagnostics();
    }

    // Takes the hung-up call 4701 off the list, so the platform lists 4702 alone.
    listed.clear();
    auto second = verbs.ring(4702, listed);
    ASSERT_TRUE(second) << verbs.road().diagnostics();
    const Launch declined = verbs.run("decline");
    EXPECT_EQ(declined.code, 0) << declined.output;
    // Declining and hanging up are both a DELETE on the call; only the query tells them apart.
    EXPECT_EQ(verbs.actions().back(), "DELETE callhalf-4702%3A0?decline=true");
    EXPECT_TRUE(test::wait_until([&] { return !verbs.road().has_popup_page("4702"); }, kLimit))
        << verbs.road().diagnostics();
}

// Every refusal ends with 1 and says why on standard error: no running program, nobody signed in,
// no call that fits, and a request the platform refused.
TEST(CallVerbsRoadTest, EachRefusalSaysWhyAndEndsWithOne)
{
    test::TempHome nobody_runs;
    const Launch alone = launch(nobody_runs.path(), {"--answer"});
    EXPECT_EQ(alone.code, 1) << alone.output;
    EXPECT_EQ(alone.output, "quendal: Quendal is not running; start it first\n");

    {
        test::TempHome signed_out;
        test::Program program(signed_out.path());
        program.start();
        // Waits until the program has found that there is no session, so that the launch meets a
        // program that is up and signed out.
        ASSERT_TRUE(test::wait_until(
            [&] {
                return test::read_file(signed_out.data_dir() + "/quendal.log").find("APP: no session, showing login") !=
                       std::string::npos;
            },
            kLimit))
            << program.output();
        const Launch refused = launch(signed_out.path(), {"--hang-up"});
        EXPECT_EQ(refused.code, 1) << refused.output;
        EXPECT_EQ(refused.output, "quendal: Nobody is signed in to Quendal\n");
    }

    CallVerbsRoad verbs("e2e-verbs-refused");
    ASSERT_FALSE(verbs.road().missing_prerequisite()) << verbs.road().missing_prerequisite().value_or("");
    ASSERT_TRUE(verbs.road().start()) << verbs.road().diagnostics();
    const struct {
        std::string verb;
        std::string output;
    } no_call[] = {{"answer", "quendal: No call is ringing\n"},
                   {"decline", "quendal: No call is ringing\n"},
                   {"hang-up", "quendal: No call is in progress\n"},
                   {"hold", "quendal: No call is in progress\n"},
                   {"resume", "quendal: No call is in progress\n"}};
    for (const auto& row : no_call) {
        const Launch refused = verbs.run(row.verb);
        EXPECT_EQ(refused.code, 1) << row.verb << ": " << refused.output;
        EXPECT_EQ(refused.output, row.output) << row.verb;
    }

    std::vector<test::FakeXsiCall> listed;
    auto popup = verbs.ring(4711, listed);
    ASSERT_TRUE(popup) << verbs.road().diagnostics();
    // Set only once the call rings, so the refusal hits the answer request itself.
    verbs.xsi().set_action_reply(test::xml_reply(403, "<ErrorInfo><summary>Not allowed</summary></ErrorInfo>"));
    const Launch failed = verbs.run("answer");
    EXPECT_EQ(failed.code, 1) << failed.output;
    EXPECT_TRUE(failed.output.starts_with("quendal: Could not answer the call: answer failed (403): "))
        << failed.output;
    // An empty state is the ringing one; after a successful answer it would read 'answered'.
    EXPECT_EQ(popup->evaluate(kUiState + ")"), QJsonValue("")) << "the popup still rings";
    // Exactly one request shows that the refused answer was not sent again and that the five
    // launches without a call sent nothing.
    EXPECT_TRUE(verbs.actions().size() == 1u);
}

// The desktop's way in: `ActivateAction` on the session bus answers the ringing call, and an action
// outside the set is refused.
TEST(CallVerbsRoadTest, TheBusActionAnswersTheRingingCall)
{
    CallVerbsRoad verbs("e2e-verbs-bus");
    ASSERT_FALSE(verbs.road().missing_prerequisite()) << verbs.road().missing_prerequisite().value_or("");
    ASSERT_TRUE(verbs.road().start()) << verbs.road().diagnostics();
    const std::string name = CallVerbsRoad::bus_name("e2e-verbs-bus");
    // Calls to the name can only arrive once the program has taken it on the bus.
    ASSERT_TRUE(verbs.road().wait_for_log_line("DESKTOP ACTIONS: offered on the session bus as " + name))
        << verbs.road().diagnostics();
    std::vector<test::FakeXsiCall> listed;
    auto popup = verbs.ring(4721, listed);
    ASSERT_TRUE(popup) << verbs.road().diagnostics();

    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    // The object path is the bus name with dots turned into slashes and one in front. If the call
    // is still pending after the wait, reply() gives an invalid message, which fails both type
    // checks below.
    const auto activate = [&](const QString& action) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromStdString(name), QStringLiteral("/") + QString::fromStdString(name).replace('.', '/'),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
        // The interface takes the action name, a list of parameters and a map of platform data;
        // the last two are sent empty.
        call << action << QVariant::fromValue(QVariantList{}) << QVariantMap{};
        QDBusPendingCall pending = bus.asyncCall(call, 60'000);
        EXPECT_TRUE(test::wait_until([&] { return pending.isFinished(); }, kLimit));
        return pending.reply();
    };
    const QDBusMessage refused = activate(QStringLiteral("transfer"));
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    // The unknown action is turned down without any request to the platform, which also lets the
    // check after the answer expect a single entry.
    EXPECT_TRUE(verbs.actions().empty());

    const QDBusMessage answered = activate(QStringLiteral("answer"));
    EXPECT_EQ(answered.type(), QDBusMessage::ReplyMessage) << answered.errorMessage().toStdString();
    EXPECT_EQ(verbs.actions(), std::vector<std::string>{"PUT callhalf-4721%3A0/Talk"});
    EXPECT_TRUE(popup->wait_for(kUiState + " === 'answered')")) << popup->text_of(kUiState + ")");
}

}  // namespace
}  // namespace quendal
