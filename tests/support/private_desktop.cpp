/*
 * Starts an X server and then a window manager on it, and lets a test look at that display through
 * command-line tools. The order follows from the data: the server prints the display number,
 * `display_` is made from it, and `environment` hands it to the window manager and to the tools
 * run later. The window queries therefore need a `start` that returned true. They run a
 * short-lived child process and parse the text it prints.
 */
#include "tests/support/private_desktop.h"

#include <cstdio>

#include <QRegularExpression>
#include <QStandardPaths>

#include "tests/support/program.h"

namespace quendal::test {

using namespace std::chrono_literals;

PrivateDesktop::~PrivateDesktop()
{
    // The window manager goes first, as it is a client of the server and would otherwise lose its
    // display while running. Each process has 5 seconds to end by itself before it is killed, and
    // the last wait collects a killed one.
    for (QProcess* process : {&wm_, &server_}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }
}

bool PrivateDesktop::tools_available()
{
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

bool PrivateDesktop::start()
{
    // With `-displayfd 1` the server picks a free display number itself and writes it to standard
    // output, so desktops of tests running side by side do not clash.
    server_.setProgram("Xvfb");
    // -noreset: an X server that resets when its last client leaves refuses, now and then, a client
    // that connects during the reset (the window manager, the program).
    server_.setArguments({"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    server_.start();
    if (!server_.waitForStarted(10000))
        return false;
    if (!wait_until(
            [&] {
                // The number may arrive in pieces; without waiting for the newline, a 9 could be
                // taken for the whole of 99.
                output_ += server_.readAllStandardOutput();
                return output_.contains('\n');
            },
            30s)) {
        // What the server said is the only account of why it gave no display.
        std::fprintf(stderr, "PrivateDesktop: Xvfb named no display within 30 s: %s\n",
                     server_.readAllStandardError().constData());
        return false;
    }
    // Turns "99\n" into ":99". This has to come before the first call of `environment`, which
    // reads it.
    display_ = ":" + output_.trimmed().toStdString();
    wm_.setProgram("openbox");
    wm_.setArguments({"--sm-disable"});
    wm_.setProcessEnvironment(environment());
    wm_.start();
    if (!wm_.waitForStarted(10000))
        return false;
    // The window manager is up once it names its check window on the root window.
    if (wait_until([&] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }, 30s))
        return true;
    std::fprintf(stderr, "PrivateDesktop: openbox on %s did not come up within 30 s: %s\n", display_.c_str(),
                 wm_.readAllStandardError().constData());
    return false;
}

QString PrivateDesktop::run(const QString& tool, const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(tool, arguments);
    // A tool that cannot start or takes over 10 seconds gives the same empty string as one that
    // printed nothing. The exit code is not considered.
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList PrivateDesktop::windows_titled(const QString& title) const
{
    // xdotool reads the name as a regular expression, hence the anchors for an exact match;
    // `title` must not contain characters that are special in one.
    return run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).split('\n', Qt::SkipEmptyParts);
}

std::optional<QString> PrivateDesktop::window_titled(const QString& title) const
{
    const QStringList ids = windows_titled(title);
    if (ids.size() != 1)
        return std::nullopt;
    return ids.front();
}

std::optional<QPoint> PrivateDesktop::position_of(const QString& window) const
{
    const QString shell = run("xdotool", {"getwindowgeometry", "--shell", window});
    // The tool prints lines such as X=120 and Y=-8. The sign is accepted because a window can
    // stand partly off the screen.
    const QRegularExpressionMatch x = QRegularExpression("X=(-?\\d+)").match(shell);
    const QRegularExpressionMatch y = QRegularExpression("Y=(-?\\d+)").match(shell);
    if (!x.hasMatch() || !y.hasMatch())
        return std::nullopt;
    return QPoint(x.captured(1).toInt(), y.captured(1).toInt());
}

QProcessEnvironment PrivateDesktop::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(display_));
    return env;
}

}  // namespace quendal::test
