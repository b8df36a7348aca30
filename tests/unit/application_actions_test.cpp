// The program's actions on the session bus, asked over a private bus of each test's own by another
// connection as a dock, a launcher or `gdbus call` would ask.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include "platform/linux/dbus_application_actions.h"
#include "tests/support/private_bus.h"
#include "tests/support/program.h"

namespace quendal {
namespace {

using platform::DbusApplicationActions;

const QString kName = QStringLiteral("com.halverin.quendal");
const QString kPath = QStringLiteral("/com/halverin/quendal");

class ApplicationActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.start());
        program = bus.connect(QStringLiteral("program"));
        caller = bus.connect(QStringLiteral("caller"));
        ASSERT_TRUE(program.isConnected() && caller.isConnected());
    }

    // Offers the five call actions and "lookup"; the program believes itself to run as `uid`.
    void offer(uid_t uid = ::getuid())
    {
        actions = std::make_unique<DbusApplicationActions>(
            program, std::vector<std::string>{"answer", "decline", "hang-up", "hold", "resume", "lookup"},
            [this](const std::string& action, platform::ApplicationActionDone done) {
                asked.push_back(action);
                done(outcome);
            },
            uid);
        ASSERT_TRUE(actions->publish("com.halverin.quendal"));
    }

    // Calls ActivateAction as another program would and waits for the reply.
    QDBusMessage activate(const QString& action, const QString& signature_of_parameter = QStringLiteral("av"))
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kName, kPath, QStringLiteral("org.freedesktop.Application"),
                                                           QStringLiteral("ActivateAction"));
        call << action;
        if (signature_of_parameter == "av")
            call << QVariant::fromValue(QVariantList{}) << QVariantMap{};
        QDBusPendingCall pending = caller.asyncCall(call, 10'000);
        EXPECT_TRUE(test::wait_until([&] { return pending.isFinished(); }));
        return pending.reply();
    }

    test::PrivateBus bus;
    QDBusConnection program{QString()};
    QDBusConnection caller{QString()};
    std::unique_ptr<DbusApplicationActions> actions;
    std::vector<std::string> asked;
    std::expected<void, std::string> outcome;
};

TEST_F(ApplicationActionsTest, AnOfferedActionRunsAndAnswersOnceDone)
{
    offer();
    const QDBusMessage reply = activate(QStringLiteral("answer"));
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(asked, std::vector<std::string>{"answer"});
    // The object is found where the desktop looks for it.
    EXPECT_EQ(platform::application_object_path("com.halverin.quendal"), kPath);
}

// A failed action reaches the caller as an error with the reason.
TEST_F(ApplicationActionsTest, AFailedActionAnswersWithTheReason)
{
    offer();
    outcome = std::unexpected(std::string("No call is ringing"));
    const QDBusMessage reply = activate(QStringLiteral("decline"));
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(reply.errorMessage(), "No call is ringing");
}

// Words outside the offered set, other methods and wrong argument types reach nothing.
TEST_F(ApplicationActionsTest, AnythingElseIsRefused)
{
    offer();
    for (const QString& word :
         {QStringLiteral("transfer"), QStringLiteral("Answer"), QString(), QStringLiteral("answer; rm -rf /")}) {
        const QDBusMessage reply = activate(word);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << word.toStdString();
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs") << word.toStdString();
    }
    EXPECT_EQ(activate(QStringLiteral("answer"), QStringLiteral("s")).type(), QDBusMessage::ErrorMessage);
    QDBusMessage open = QDBusMessage::createMethodCall(kName, kPath, QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    open << QVariantMap{};
    EXPECT_EQ(caller.call(open, QDBus::Block, 10'000).type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(asked.empty());
}

// The bus daemon names the caller's user: one that is not the program's is refused.
TEST_F(ApplicationActionsTest, ACallerOfAnotherUserIsRefused)
{
    offer(::getuid() + 1);
    const QDBusMessage reply = activate(QStringLiteral("answer"));
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_TRUE(asked.empty());
}

// A second program cannot take the name while the first holds it.
TEST_F(ApplicationActionsTest, TheNameIsHeldByOneProgram)
{
    offer();
    DbusApplicationActions second(
        caller, {"answer"}, [](const std::string&, platform::ApplicationActionDone) {}, ::getuid());
    EXPECT_FALSE(second.publish("com.halverin.quendal"));
}

}  // namespace
}  // namespace quendal
