#pragma once

#include <string>

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quendal::test {

// A D-Bus session bus of the test's own (a dbus-daemon child) that can start no service by itself,
// so that the desktop services a test starts or fakes on it are the only ones there; or, given a
// folder of service files, only those.
class PrivateBus {
public:
    ~PrivateBus();

    bool start(const QString& service_folder = {});
    const QString& address() const { return address_; }
    // A new connection to the bus under a name of its own, as a separate program would have.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace quendal::test
