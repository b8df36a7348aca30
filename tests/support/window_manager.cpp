/*
 * Runs openbox for the life of an object, and finds, activates, types into and clicks windows
 * through xdotool. Each helper starts the tool as a process of its own and blocks until it ends or
 * a time limit passes. Helpers that act judge by the exit status, while those that look something
 * up go by the standard output alone.
 */
#include "tests/support/window_manager.h"

#include "tests/support/program.h"

namespace quendal::test {

namespace {

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start("xdotool", arguments);
    // A tool that cannot start, runs past 15 s, crashes or exits with another code than 0 gives
    // false.
    return process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

WindowManager::WindowManager()
{
    process_.setProgram("openbox");
    process_.setArguments({"--sm-disable"});
    process_.start();
    process_.waitForStarted(10000);
    // Up once it announces itself on the root window (or gone because another one is there).
    wait_until(
        [&] {
            return process_.state() == QProcess::NotRunning ||
                   run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        },
        std::chrono::seconds(20));
}

WindowManager::~WindowManager()
{
    // Openbox may have ended by itself, as when another window manager holds the display; then
    // there is nothing to stop.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
}

// A command that cannot start gives empty output; neither its exit code nor a timeout is reported
// to the caller.
QByteArray WindowManager::run(const QStringList& command)
{
    QProcess process;
    process.start(command.front(), command.mid(1));
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

std::optional<std::string> shown_window_of(qint64 pid, const std::string& size)
{
    const QByteArray ids = WindowManager::run({"xdotool", "search", "--onlyvisible", "--pid", QString::number(pid)});
    for (const QByteArray& id : ids.split('\n')) {
        // The newline after the last id leaves an empty piece behind.
        if (id.trimmed().isEmpty())
            continue;
        const QByteArray geometry =
            WindowManager::run({"xdotool", "getwindowgeometry", QString::fromLatin1(id.trimmed())});
        if (geometry.contains("Geometry: " + QByteArray::fromStdString(size)))
            return id.trimmed().toStdString();
    }
    return std::nullopt;
}

bool type_into_window(const std::string& id, const QString& text)
{
    // "--sync" waits for the window to become active, so that the typing does not begin while
    // another one has the focus. A step that fails keeps the later ones from running.
    return xdotool({"windowactivate", "--sync", QString::fromStdString(id)}) &&
           xdotool({"type", "--delay", "30", text}) && press_key("Return");
}

bool press_key(const QString& key)
{
    return xdotool({"key", key});
}

bool click_in_window(const std::string& id, int x, int y)
{
    // The click lands wherever the pointer is, so the move has to be finished first.
    return xdotool({"mousemove", "--sync", "--window", QString::fromStdString(id), QString::number(x),
                    QString::number(y)}) &&
           xdotool({"click", "1"});
}

std::optional<std::string> active_window()
{
    const QByteArray id = WindowManager::run({"xdotool", "getactivewindow"}).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id.toStdString();
}

}  // namespace quendal::test
