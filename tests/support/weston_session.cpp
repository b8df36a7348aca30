/*
 * Runs a headless weston with XWayland as a child process in a private runtime folder, and learns
 * from its log and its socket file when it is up. start() fills in the socket path and the X
 * display, which environment() passes on to programs run inside the session, so start() has to
 * succeed first. The destructor ends weston while the runtime folder still exists.
 */
#include "tests/support/weston_session.h"

#include <sys/stat.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal::test {

namespace {

constexpr char kSocket[] = "wayland-quendal-test";

}  // namespace

WestonSession::WestonSession()
{
    weston_.setProcessChannelMode(QProcess::MergedChannels);
}

WestonSession::~WestonSession()
{
    if (weston_.state() == QProcess::NotRunning)
        return;
    // Asked to end, weston stops its X server and removes its sockets and lock files.
    weston_.terminate();
    if (!weston_.waitForFinished(10000)) {
        weston_.kill();
        weston_.waitForFinished(10000);
    }
}

std::optional<std::string> WestonSession::missing_prerequisite()
{
    // Stops at the first tool that is not found, so the message names one tool even when several
    // are absent.
    for (const char* tool : {"weston", "Xwayland", "xwininfo", "xprop", "xdotool", "xmessage"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return std::string(tool) + " is not installed: run scripts/deps";
    return std::nullopt;
}

bool WestonSession::start()
{
    if (!runtime_.isValid())
        return false;
    const QString dir = runtime_.path();
    ::chmod(dir.toLocal8Bit().constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir);
    // Removed so that weston does not inherit the name of a Wayland session the tests themselves
    // may run in.
    env.remove("WAYLAND_DISPLAY");
    weston_.setProcessEnvironment(env);
    weston_.start("weston", {"--backend=headless-backend.so", "--xwayland", QStringLiteral("--socket=") + kSocket,
                             "--width=1920", "--height=1080", "--idle-time=0", "--log=" + dir + "/weston.log"});
    if (!weston_.waitForStarted(10000))
        return false;
    static const QRegularExpression listening(R"(xserver listening on display (:\d+))");
    const bool ready = wait_until(
        [&] {
            // True only ends the wait early here, instead of using up the 30 s; the return
            // statement of start() checks the state again and reports the failure.
            if (weston_.state() == QProcess::NotRunning)
                return true;
            const auto match = listening.match(QString::fromStdString(log()));
            // Both signs are needed: the log line tells of the X display, the file of the Wayland
            // socket.
            if (!match.hasMatch() || !QFile::exists(dir + "/" + kSocket))
                return false;
            // From "xserver listening on display :1" this keeps ":1", the form DISPLAY takes.
            x_display_ = match.captured(1).toStdString();
            return true;
        },
        std::chrono::seconds(30));
    // The full path is needed because environment() passes no XDG_RUNTIME_DIR in which a bare
    // socket name could be looked up.
    wayland_display_ = (dir + "/" + kSocket).toStdString();
    return ready && weston_.state() != QProcess::NotRunning && !x_display_.empty();
}

std::map<std::string, std::string> WestonSession::environment() const
{
    return {{"WAYLAND_DISPLAY", wayland_display_}, {"DISPLAY", x_display_}, {"XDG_SESSION_TYPE", "wayland"}};
}

std::string WestonSession::log() const
{
    return read_file(runtime_.path().toStdString() + "/weston.log");
}

}  // namespace quendal::test
