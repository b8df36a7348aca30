/*
 * Reads the windows of an X display by running xwininfo and xprop and parsing their text.
 * x11_windows_of() goes through the whole window tree, asks each window for its process id, and
 * fetches the geometry of the matching ones. When a tool fails, the fields it would have filled
 * keep their defaults, so a window that vanishes midway either drops out of the result or stays
 * with zero sizes and not viewable.
 */
#include "tests/support/x11_windows.h"

#include <algorithm>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace quendal::test {

namespace {

// Gives nothing on a failed start, a timeout, a crash or a non-zero exit, so that partial output
// is not parsed.
std::optional<QString> run(const QString& tool, const QStringList& arguments, int limit_ms = 10000)
{
    QProcess process;
    // Keeps warnings on standard error out of the text to be parsed.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(tool, arguments);
    if (!process.waitForFinished(limit_ms) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "_NET_WM_PID(CARDINAL) = 4242" and "_NET_WM_STATE(ATOM) = _NET_WM_STATE_ABOVE, ..." into the window.
void read_properties(X11Window& window)
{
    const auto text = run("xprop", {"-id", QString::fromStdString(window.id), "_NET_WM_PID", "_NET_WM_STATE"});
    if (!text)
        return;
    for (const QString& line : text->split('\n')) {
        const auto eq = line.indexOf(" = ");
        // For a property the window does not have, xprop prints a line without " = "; skipping it
        // leaves pid empty or wm_states as it was.
        if (eq < 0)
            continue;
        const QString value = line.mid(eq + 3).trimmed();
        if (line.startsWith("_NET_WM_PID")) {
            bool ok = false;
            const qint64 pid = value.toLongLong(&ok);
            if (ok)
                window.pid = pid;
        } else if (line.startsWith("_NET_WM_STATE")) {
            // Skipping empty parts means that a window with an empty state list gets no entry
            // instead of one blank atom.
            for (const QString& atom : value.split(',', Qt::SkipEmptyParts))
                window.wm_states.push_back(atom.trimmed().toStdString());
        }
    }
}

void read_geometry(X11Window& window)
{
    const auto text = run("xwininfo", {"-id", QString::fromStdString(window.id)});
    if (!text)
        return;
    const auto number = [&](const QString& key) {
        // The match is case-sensitive, so "Width" does not hit the "Border width" line. The
        // optional minus admits windows that begin left of or above the root window's corner, such
        // as -12.
        const QRegularExpression pattern(QRegularExpression::escape(key) + R"(:\s+(-?\d+))");
        const auto match = pattern.match(*text);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    window.x = number("Absolute upper-left X");
    window.y = number("Absolute upper-left Y");
    window.width = number("Width");
    window.height = number("Height");
    window.viewable = text->contains("Map State: IsViewable");
}

}  // namespace

std::optional<std::string> x_tool_output(const QString& tool, const QStringList& arguments)
{
    const auto output = run(tool, arguments, 20000);
    return output ? std::optional<std::string>(output->trimmed().toStdString()) : std::nullopt;
}

bool X11Window::has_state(const std::string& atom) const
{
    return std::find(wm_states.begin(), wm_states.end(), atom) != wm_states.end();
}

bool x11_available()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !QStandardPaths::findExecutable("xwininfo").isEmpty() &&
           !QStandardPaths::findExecutable("xprop").isEmpty();
}

std::vector<X11Window> x11_windows_of(qint64 pid)
{
    std::vector<X11Window> windows;
    // The whole tree: a window manager that frames its windows (weston's) puts a program's window
    // below a frame of its own.
    const auto tree = run("xwininfo", {"-root", "-tree"});
    if (!tree)
        return windows;
    // "     0x2a00003 "Halverin Quendal": ("quendal" "quendal")  350x248+1562+776  +1562+776"
    static const QRegularExpression child(R"re(^\s+(0x[0-9a-fA-F]+)\s+(?:"([^"]*)"|\(has no name\)))re");
    for (const QString& line : tree->split('\n')) {
        // The sample line above gives "0x2a00003" and "Halverin Quendal"; "(has no name)" leaves
        // the second capture empty. Heading lines of the tree have no id right after their indent
        // and do not match.
        const auto match = child.match(line);
        if (!match.hasMatch())
            continue;
        X11Window window;
        window.id = match.captured(1).toStdString();
        window.name = match.captured(2).toStdString();
        read_properties(window);
        // A window without _NET_WM_PID holds an empty optional, which equals no number, so it is
        // left out too.
        if (window.pid != pid)
            continue;
        // Comes after the process check, so a window of another program costs one tool run instead
        // of two.
        read_geometry(window);
        windows.push_back(std::move(window));
    }
    return windows;
}

}  // namespace quendal::test
