/*
 * Runs a dbus-daemon child from a configuration written into a temporary folder, which gives a
 * test a session bus apart from the desktop's. `start` must have succeeded before `connect` is
 * used, since connections are opened with the address the daemon prints. The destructor closes the
 * connections by their remembered names before it stops the daemon.
 */
#include "tests/support/private_bus.h"

#include "tests/support/temp_home.h"

namespace quendal::test {

PrivateBus::~PrivateBus()
{
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished(10'000);
    }
}

namespace {

// A session bus with no service folder but the one given: nothing else on it is started on demand.
std::string bus_config(const QString& service_folder)
{
    const std::string services =
        service_folder.isEmpty() ? std::string() : "  <servicedir>" + service_folder.toStdString() + "</servicedir>\n";
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
)" + services +
           R"(  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

}  // namespace

bool PrivateBus::start(const QString& service_folder)
{
    const QString config = folder_.filePath(QStringLiteral("bus.conf"));
    write_file(config.toStdString(), bus_config(service_folder));
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10'000))
        return false;
    // The address comes as one line on standard output and may arrive in parts, so reading waits
    // for the whole line. The 10 seconds start anew with each part.
    while (!daemon_.canReadLine())
        if (!daemon_.waitForReadyRead(10'000))
            return false;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    // The name is a key in Qt's process-wide table of connections: a name already in use gives
    // back the existing connection, so each separate client needs a different one.
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

}  // namespace quendal::test
