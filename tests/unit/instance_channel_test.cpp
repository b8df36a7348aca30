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

class InstanceChannelTest : public ::testing::Test {
protected:
    InstanceChannelTest() { ::chmod(dir_.path().toUtf8().constData(), 0700); }

    std::string dir() const { return dir_.path().toStdString(); }

    // A later launch: its own channel on another thread, as blocking as it is at start-up.
    std::future<Role> later_launch(std::chrono::milliseconds limit)
    {
        return std::async(std::launch::async, [dir = dir(), limit] {
            InstanceChannel channel(dir, "quendal-test");
            return channel.claim_or_hand_over(limit);
        });
    }

    static bool ready(const std::future<Role>& f)
    {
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
    first.on_hand_over([&] { ++hand_overs; });
    EXPECT_EQ(hand_overs, 1);
}

TEST_F(InstanceChannelTest, AHolderThatDoesNotAnswerLetsTheLaterLaunchCarryOn)
{
    InstanceChannel first(dir(), "quendal-test");
    ASSERT_EQ(first.claim_or_hand_over(std::chrono::seconds(5)), Role::Primary);

    // The holder's event loop does not turn while the later launch waits.
    auto second = later_launch(std::chrono::milliseconds(300));
    EXPECT_EQ(second.get(), Role::Unanswered);
}

TEST_F(InstanceChannelTest, TheNextLaunchTakesOverOnceTheHolderIsGone)
{
    {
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

    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(first.socket_path()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("restart\n");
    ASSERT_TRUE(test::wait_until([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(socket.readAll(), QByteArray());
    EXPECT_EQ(hand_overs, 0);
}

TEST_F(InstanceChannelTest, ASilentPeerIsDroppedAfterItsTimeLimit)
{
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
    QLocalSocket extra;
    extra.connectToServer(QString::fromStdString(first.socket_path()));
    ASSERT_TRUE(extra.waitForConnected(5000));
    EXPECT_TRUE(test::wait_until([&] { return extra.state() == QLocalSocket::UnconnectedState; }));
    for (const auto& socket : silent)
        EXPECT_EQ(socket->state(), QLocalSocket::ConnectedState);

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
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(InstanceChannelWithoutFolderTest, IsUnavailable)
{
    InstanceChannel channel("", "quendal-test");
    EXPECT_EQ(channel.claim_or_hand_over(std::chrono::milliseconds(100)), Role::Unavailable);
}

}  // namespace
}  // namespace quendal::platform
