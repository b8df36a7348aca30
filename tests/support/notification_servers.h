#pragma once

#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "tests/support/fake_bus_object.h"

namespace quendal::test {

inline const QString kNotificationServer = QStringLiteral("org.freedesktop.Notifications");
inline const QString kNotificationServerPath = QStringLiteral("/org/freedesktop/Notifications");

// A configuration of dunst for the call tests: an ordinary notification goes after a second, and one
// whose urgency, category and desktop entry are the incoming call's gets its text rewritten
// ("incoming hints <summary>"), so that dunst's history shows that the hints arrived.
extern const char* const kDunstCallConfig;

// What a running dunst shows and keeps, asked over `probe`, a connection of the test's own to its bus.
class DunstProbe {
public:
    explicit DunstProbe(QDBusConnection probe) : probe_(std::move(probe)) {}

    // Calls a method of dunst's own interface and waits for its reply.
    QDBusMessage command(const QString& method, const QVariantList& args = {});
    // How many notifications dunst shows now; -1 when it does not say.
    int displayed();
    // The closed notifications dunst keeps, newest first.
    QList<QVariantMap> history();

private:
    QDBusConnection probe_;
};

// A stand-in notification server on `connection`: it shows buttons, numbers what it is sent from 7
// on, says whether it holds notifications back (`inhibited`) and reports a button pressed as a
// real server does.
class StandInNotificationServer {
public:
    explicit StandInNotificationServer(QDBusConnection connection);

    // Takes the server's name and path on the bus.
    bool serve();
    // The notifications posted, all of them or those with `summary`, oldest first.
    std::vector<QDBusMessage> posted() const { return object.calls_of(QStringLiteral("Notify")); }
    std::vector<QDBusMessage> posted(const QString& summary) const;
    // The ids the program closed, in order.
    std::vector<uint> closed() const;
    // The user pressed the button `key` of notification `id`.
    void press(uint id, const QString& key);

    FakeBusObject object;
    bool inhibited = false;

private:
    QDBusConnection connection_;
    uint next_ = 7;
};

}  // namespace quendal::test
