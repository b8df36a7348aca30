/*
 * Checks how launches that share a folder and a name settle which one is the holder, and how later
 * ones hand over to it or ask it for an action. The holder sits on the test thread and answers
 * only while that thread's event loop turns; a later launch blocks on a thread of its own. Tests
 * therefore poll the launch's future through test::wait_until and call get() once it is ready.
 * Some tests connect a bare QLocalSocket instead, to send what a real launch would not or to stay
 * silent.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <QLocalSocket>
#include <QTemporaryDir>

#include "platform/qt/instance_channel.h"
#include "tests/support/program.h"

namespace quendal::platform {
namespace {

using Role = InstanceChannel::Role;

// Gives each test its own temporary folder, so no lock or socket is shared between tests. Channels
// are locals of the test body and are gone before the fixture removes the folder.
class InstanceChannelTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so the folder already exists. Mode 0700
    // leaves access to the owner alone.
    InstanceChannelTest() { ::chmod(dir_.path().toUtf8().constData(), 0700); }

    std::string dir() const { return dir_.path().toStdString(); }

    // A later launch: its own channel on another thread, as blocking as it is at start-up.
    std::future<Role> later_launch(std::chrono::milliseconds limit)
    {
        // The folder name is copied into the thread. The destructor of a future from std::async
        // waits for its thread, so a test that stops early can still block until the launch
        // returns; the limit bounds that wait.
        return std::async(std::launch::async, [dir = dir(), limit] {
            InstanceChannel channel(dir, "quendal-test");
            return channel.claim_or_hand_over(limit);
        });
    }

    template <class T>
    static bool ready(const std::future<T>& f)
    {
        // A zero wait only looks at the state, so wait_until can call this repeatedly without
        // holding up the event loop. With std::launch::async the state is never deferred.
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

private:
    QTemporaryDir dir_;
};

TEST_F(InstanceChannelTest, ALaterLaunchHandsOverToTheHolder)
{
    InstanceChannel first(dir(), "quendal-test");
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);
    int hand_overs = 0;
    first.on_hand_over([&] { ++hand_overs; });

    auto second = later_launch(std::chrono::seconds(20));
    // Calling get() straight away would stop the loop that the holder needs for its answer, and
    // the launch would run into its limit.
    ASSERT_TRUE(test::wait_until([&] { return ready(second); }));
    EXPECT_EQ(second.get(), Role::HandedOver);
    EXPECT_EQ(hand_overs, 1);
}

TEST_F(InstanceChannelTest, AHandOverBeforeTheHandlerIsSetIsDeliveredWhenItIs)
{
    InstanceChannel first(dir(), "quendal-test");
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);

    auto second = later_launch(std::chrono::seconds(20));
    ASSERT_TRUE(test::wait_until([&] { return ready(second); }));
    EXPECT_EQ(second.get(), Role::HandedOver);

    int hand_overs = 0;
    // The launch has already been told that it handed over, so the holder must remember the
    // request. It is delivered inside this call: the check follows without turning the event loop.
    first.on_hand_over([&] { ++hand_overs; });
    EXPECT_EQ(hand_overs, 1);
}

TEST_F(InstanceChannelTest, AHolderThatDoesNotAnswerLetsTheLaterLaunchCarryOn)
{
    InstanceChannel first(dir(), "quendal-test");
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);

    // The holder's event loop does not turn while the later launch waits.
    auto second = later_launch(std::chrono::milliseconds(300));
    // Here get() blocks the test thread on purpose. With no loop turning, the launch gives up
    // after its 300 ms.
    EXPECT_EQ(second.get(), Role::Unanswered);
}

TEST_F(InstanceChannelTest, TheNextLaunchTakesOverOnceTheHolderIsGone)
{
    {
        // The inner block ends this holder's life before the next channel makes its claim.
        InstanceChannel first(dir(), "quendal-test");
        ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);
    }
    // The socket file of the ended holder is still there; the lock is not.
    InstanceChannel next(dir(), "quendal-test");
    EXPECT_EQ(next.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);
}

TEST_F(InstanceChannelTest, AnythingButAHandOverIsTurnedAway)
{
    InstanceChannel first(dir(), "quendal-test");
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);
    int hand_overs = 0;
    first.on_hand_over([&] { ++hand_overs; });

    // A bare socket can write a line that InstanceChannel itself would not send.
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(first.socket_path()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("restart\n");
    ASSERT_TRUE(test::wait_until([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    // Read after the connection has closed, when any reply would have arrived; empty means that
    // the peer was dropped without a word.
    EXPECT_EQ(socket.readAll(), QByteArray());
    EXPECT_EQ(hand_overs, 0);
}

TEST_F(InstanceChannelTest, ASilentPeerIsDroppedAfterItsTimeLimit)
{
    // The third argument is how long a connected peer may stay silent, here 200 ms.
    InstanceChannel first(dir(), "quendal-test", std::chrono::milliseconds(200));
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);

    QLocalSocket silent;
    silent.connectToServer(QString::fromStdString(first.socket_path()));
    ASSERT_TRUE(silent.waitForConnected(5000));
    EXPECT_TRUE(test::wait_until([&] { return silent.state() == QLocalSocket::UnconnectedState; }));
}

// Silent peers up to the cap are held; one more is dropped at once; once they are gone, a later
// launch still hands over.
TEST_F(InstanceChannelTest, PeersBeyondTheCapAreDroppedAndTheChannelRecovers)
{
    // Two seconds must be enough to open all connections and check that they are still held. With
    // a much shorter limit the silent peers could expire before that check and hide what the cap
    // does.
    InstanceChannel first(dir(), "quendal-test", std::chrono::seconds(2));
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);
    int hand_overs = 0;
    first.on_hand_over([&] { ++hand_overs; });

    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < InstanceChannel::kMaxPeers; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(QString::fromStdString(first.socket_path()));
        ASSERT_TRUE(silent.back()->waitForConnected(5000));
    }
    // This one connects last, after kMaxPeers others, so it is the one over the cap.
    QLocalSocket extra;
    extra.connectToServer(QString::fromStdString(first.socket_path()));
    ASSERT_TRUE(extra.waitForConnected(5000));
    EXPECT_TRUE(test::wait_until([&] { return extra.state() == QLocalSocket::UnconnectedState; }));
    // The newcomer is turned away and the earlier peers keep their places. This has to be checked
    // before their own time limit ends them.
    for (const auto& socket : silent)
        EXPECT_EQ(socket->state(), QLocalSocket::ConnectedState);

    // The silent peers run into their limit one by one, which frees their places; only then can a
    // real launch get in.
    ASSERT_TRUE(test::wait_until([&] {
        return std::ranges::all_of(silent, [](const auto& s) { return s->state() == QLocalSocket::UnconnectedState; });
    }));
    auto later = later_launch(std::chrono::seconds(20));
    ASSERT_TRUE(test::wait_until([&] { return ready(later); }));
    EXPECT_EQ(later.get(), Role::HandedOver);
    EXPECT_EQ(hand_overs, 1);
}

TEST_F(InstanceChannelTest, TheSocketIsForItsOwnerOnly)
{
    InstanceChannel first(dir(), "quendal-test");
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);
    struct stat info {};
    ASSERT_EQ(::stat(first.socket_path().c_str(), &info), 0);
    // The mask 077 selects the group and other bits. A mode of 0700 gives 0 and passes, while 0755
    // would leave 055 and fail.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

// A later launch asking for an action, as blocking as the command line is.
std::future<std::expected<ActionOutcome, AskFailure>> ask(const std::string& dir, std::string action)
{
    // The folder is captured by copy because the reference may be gone before the thread runs. The
    // result has two layers: the outer one tells whether the holder answered, the inner one what
    // became of the action.
    return std::async(std::launch::async, [dir, action = std::move(action)] {
        return ask_instance_action(dir, "quendal-test", action, std::chrono::seconds(20));
    });
}

// The handler reports `outcome` and the asker must receive `answered`; they differ where the text
// is changed on its way. The name also becomes part of the test's name.
struct ActionAnswerCase {
    const char* name;
    ActionOutcome outcome;
    ActionOutcome answered;
};

// Shows the case by name, which keeps the 10000-character text out of the test output.
void PrintTo(const ActionAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one from InstanceChannelTest.
class InstanceActionTest : public InstanceChannelTest, public ::testing::WithParamInterface<ActionAnswerCase> {};

// The holder carries out the asked action and its outcome reaches the asker as one line, whatever
// the text holds.
TEST_P(InstanceActionTest, TheAskerGetsTheHoldersOutcome)
{
    InstanceChannel first(dir(), "quendal-test");
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);
    std::vector<std::string> asked;
    int hand_overs = 0;
    first.on_hand_over([&] { ++hand_overs; });
    first.on_action([&](const std::string& action, ActionDone done) {
        asked.push_back(action);
        done(GetParam().outcome);
    });

    auto answer = ask(dir(), "hang-up");
    ASSERT_TRUE(test::wait_until([&] { return ready(answer); }));
    const auto got = answer.get();
    // The outer layer must hold a value before it is dereferenced; a refusal by the holder also
    // counts as an answer and sits in the inner layer.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, GetParam().answered);
    EXPECT_EQ(asked, std::vector<std::string>{"hang-up"});
    EXPECT_EQ(hand_overs, 0) << "an action is no launch";
}

// Each line end becomes one space, so "first\nsecond\r" arrives as "first second " with a trailing
// space and the answer stays on one line. A text of 10000 characters arrives cut to 4088. Names
// may hold only letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, InstanceActionTest,
    ::testing::Values(ActionAnswerCase{"Done", ActionOutcome(), ActionOutcome()},
                      ActionAnswerCase{"Refused", std::unexpected(std::string("No call is ringing")),
                                       std::unexpected(std::string("No call is ringing"))},
                      ActionAnswerCase{"LineEndsInTheText", std::unexpected(std::string("first\nsecond\r")),
                                       std::unexpected(std::string("first second "))},
                      ActionAnswerCase{"LongText", std::unexpected(std::string(10000, 'x')),
                                       std::unexpected(std::string(4088, 'x'))}),
    [](const auto& info) { return std::string(info.param.name); });

// The holder may take its time: the asker waits for the answer past a silent peer's limit.
TEST_F(InstanceChannelTest, AnActionMayOutlastTheSilentPeersLimit)
{
    InstanceChannel first(dir(), "quendal-test", std::chrono::milliseconds(200));
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);
    // Keeps the callback beyond the handler's return, so the answer can be given later. It is
    // empty until the request arrives, which the wait below uses as its signal.
    ActionDone pending;
    first.on_action([&](const std::string&, ActionDone done) { pending = std::move(done); });

    auto answer = ask(dir(), "answer");
    ASSERT_TRUE(test::wait_until([&] { return static_cast<bool>(pending); }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    // This wait is meant to run out: the loop turns for 600 ms, three times the silent peer's
    // limit, and the asker must still be waiting.
    EXPECT_FALSE(test::wait_until([&] { return ready(answer); }, std::chrono::milliseconds(600)));
    // Confirms that the whole 600 ms really passed, since a shorter wait would prove nothing about
    // the limit.
    ASSERT_GE(std::chrono::steady_clock::now(), until);
    pending(ActionOutcome());
    ASSERT_TRUE(test::wait_until([&] { return ready(answer); }));
    const auto got = answer.get();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->has_value());
}

// Only the fixed words cross the channel: anything else, a second request on the same connection
// or an action before the holder serves actions gets no answer and reaches nothing.
TEST_F(InstanceChannelTest, UnknownActionsAreTurnedAway)
{
    InstanceChannel first(dir(), "quendal-test");
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);
    // An action that comes before the handler is not kept for later, unlike a hand-over. The final
    // check on `asked` confirms it, as this "answer" does not appear there.
    auto early = ask(dir(), "answer");
    ASSERT_TRUE(test::wait_until([&] { return ready(early); }));
    EXPECT_EQ(early.get(), std::unexpected(AskFailure::NoAnswer)) << "no handler yet";

    std::vector<std::string> asked;
    first.on_action([&](const std::string& action, ActionDone done) {
        asked.push_back(action);
        done(ActionOutcome());
    });
    // Words must match exactly: a capital letter, a trailing space or an empty word is enough to
    // be turned away, and "hand-over" is not an action either.
    for (const char* word : {"transfer", "Answer", "answer ", "answer;rm -rf /", "", "hand-over"}) {
        auto answer = ask(dir(), word);
        ASSERT_TRUE(test::wait_until([&] { return ready(answer); }));
        EXPECT_EQ(answer.get(), std::unexpected(AskFailure::NoAnswer)) << word;
    }
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(first.socket_path()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Both requests arrive in one write. The first reaches the handler and the second does not, so
    // `asked` holds a single "hold".
    socket.write("action hold\naction hold\n");
    ASSERT_TRUE(test::wait_until([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(asked, std::vector<std::string>{"hold"});
}

TEST_F(InstanceChannelTest, AnActionWithoutAHolderSaysSo)
{
    auto answer = ask(dir(), "answer");
    ASSERT_TRUE(test::wait_until([&] { return ready(answer); }));
    // Nobody has claimed this folder, which is reported differently from a holder that gives no
    // answer.
    EXPECT_EQ(answer.get(), std::unexpected(AskFailure::NoInstance));
}

TEST(InstanceChannelWithoutFolderTest, IsUnavailable)
{
    // Without a folder there is no place for a lock or socket, so the claim reports Unavailable
    // instead of Primary.
    InstanceChannel channel("", "quendal-test");
    EXPECT_EQ(channel.claim_or_hand_over(std::chrono::milliseconds(100)), Role::Unavailable);
}

}  // namespace
}  // namespace quendal::platform
