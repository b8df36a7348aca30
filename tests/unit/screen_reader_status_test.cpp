// Whether a screen reader runs, from a stand-in for the accessibility bus's status object on a
// private bus: read at the start, then followed through its change signals.
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>

#include "platform/linux/dbus_screen_reader_status.h"
#include "tests/support/fake_bus_object.h"
#include "tests/support/private_bus.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal {
namespace {

const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The stand-in status object's answer to a read of the property: `enabled` as it is at the read.
std::function<std::optional<QVariantList>(const QDBusMessage&)> status_answer(const bool& enabled)
{
    return [&enabled](const QDBusMessage& call) -> std::optional<QVariantList> {
        if (call.member() == "Get" && call.arguments().value(0) == "org.a11y.Status" &&
            call.arguments().value(1) == "ScreenReaderEnabled")
            return QVariantList{QVariant::fromValue(QDBusVariant(enabled))};
        return std::nullopt;
    };
}

class ScreenReaderStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.start());
        app = bus.connect(QStringLiteral("app"));
        service = bus.connect(QStringLiteral("a11y"));
        status.answer = status_answer(enabled);
        ASSERT_TRUE(service.registerVirtualObject(kPath, &status));
        ASSERT_TRUE(service.registerService(kService));
    }

    void changed(const QString& interface, const QVariantMap& values, const QStringList& invalidated = {})
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kProperties, QStringLiteral("PropertiesChanged"));
        signal << interface << values << invalidated;
        service.send(signal);
    }

    test::PrivateBus bus;
    QDBusConnection app{QString()};
    QDBusConnection service{QString()};
    test::FakeBusObject status;
    bool enabled = true;
};

TEST_F(ScreenReaderStatusTest, IsReadAtTheStartAndFollowedThroughItsChanges)
{
    platform::DbusScreenReaderStatus reader(app);
    std::vector<bool> seen;
    reader.on_change([&](bool now) { seen.push_back(now); });
    ASSERT_TRUE(test::wait_until([&] { return reader.enabled(); }));

    // Another interface's property of the same name, and a value of the wrong type, change nothing.
    changed(QStringLiteral("org.a11y.Other"), {{"ScreenReaderEnabled", false}});
    changed(QStringLiteral("org.a11y.Status"), {{"ScreenReaderEnabled", QStringLiteral("false")}});
    changed(QStringLiteral("org.a11y.Status"), {{"ScreenReaderEnabled", false}});
    ASSERT_TRUE(test::wait_until([&] { return !reader.enabled(); }));
    // A property said to have changed without its value is read again.
    enabled = true;
    changed(QStringLiteral("org.a11y.Status"), {}, {QStringLiteral("ScreenReaderEnabled")});
    ASSERT_TRUE(test::wait_until([&] { return reader.enabled(); }));
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST_F(ScreenReaderStatusTest, IsOffWhereNoAccessibilityBusAnswers)
{
    service.unregisterService(kService);
    platform::DbusScreenReaderStatus reader(app);
    EXPECT_FALSE(reader.enabled());
    // The service arriving later with its first change is followed.
    ASSERT_TRUE(service.registerService(kService));
    changed(QStringLiteral("org.a11y.Status"), {{"ScreenReaderEnabled", true}});
    ASSERT_TRUE(test::wait_until([&] { return reader.enabled(); }));
}

// The question never starts the accessibility bus (with no bus there is no screen reader, and a bus
// started for the question would slow every toolkit program started after it); a bus that comes
// later is read when it comes, even when it never announces a change.
TEST(ScreenReaderStatusStartTest, NeverStartsTheBusAndReadsItWhenItComes)
{
    QTemporaryDir services;
    const QString started = services.filePath(QStringLiteral("started"));
    test::write_file(services.filePath(QStringLiteral("a11y.service")).toStdString(),
                     "[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/bin/touch " + started.toStdString() + "\n");
    test::PrivateBus bus;
    ASSERT_TRUE(bus.start(services.path()));
    QDBusConnection app = bus.connect(QStringLiteral("app"));
    QDBusConnection service = bus.connect(QStringLiteral("a11y"));

    platform::DbusScreenReaderStatus reader(app);
    // One call of the same connection answered: the bus has taken the reader's question by then.
    ASSERT_FALSE(app.interface()->isServiceRegistered(kService).value());
    const bool enabled = true;
    test::FakeBusObject status;
    status.answer = status_answer(enabled);
    ASSERT_TRUE(service.registerVirtualObject(kPath, &status));
    ASSERT_TRUE(service.registerService(kService));
    ASSERT_TRUE(test::wait_until([&] { return reader.enabled(); }));
    // A start the question asked for runs the service file's program within milliseconds.
    EXPECT_FALSE(test::wait_until([&] { return QFile::exists(started); }, std::chrono::seconds(1)))
        << "the accessibility bus was started by the question";
}

}  // namespace
}  // namespace quendal
