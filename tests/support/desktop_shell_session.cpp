/*
 * Runs a GNOME Shell or KWin session without a screen, on private message buses and in a temporary
 * folder, and asks the shell itself which windows it manages. `start()` brings up the buses, then
 * the shell, and returns once the X display has a window manager and a window query succeeds. Both
 * shells are queried by a script that yields a JSON array: GNOME Shell returns it as the reply to
 * Eval, while KWin sends it back in a D-Bus call of its own. `windows()` turns either into the
 * same records. The latest answer or error is kept for `log()`, to explain a failed start or
 * query.
 */
#include "tests/support/desktop_shell_session.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace quendal::test {

namespace {

using namespace std::chrono_literals;

// A bare socket name is resolved against XDG_RUNTIME_DIR, which for the shell is the session's
// folder.
constexpr char kWaylandSocket[] = "wayland-quendal-shell";

// Every managed window as a JSON array in GNOME Shell's own terms.
constexpr char kGnomeWindows[] = R"js((() => {
  const Meta = imports.gi.Meta;
  const actors = global.get_window_actors();
  const windows = actors.map((a) => a.meta_window);
  const stacked = global.display.sort_windows_by_stacking(windows);
  const focus = global.display.focus_window;
  return JSON.stringify(actors.map((a) => {
    const w = a.meta_window;
    const r = w.get_frame_rect();
    return { title: w.get_title() || '', pid: w.get_pid(), x: r.x, y: r.y, width: r.width, height: r.height,
      shown: a.visible && w.showing_on_its_workspace() && !w.minimized, above: w.is_above(),
      skip_taskbar: w.is_skip_taskbar(), skip_pager: false,
      utility: w.get_window_type() === Meta.WindowType.UTILITY, transient: w.get_transient_for() !== null,
      focused: w === focus, stacking: stacked.indexOf(w) };
  }));
})())js";

// The same from KWin, handed back through the session bus to the object below.
constexpr char kKWinWindows[] = R"js(const windows = workspace.clientList().map((w) => ({
  title: w.caption || '', pid: w.pid, x: w.frameGeometry.x, y: w.frameGeometry.y,
  width: w.frameGeometry.width, height: w.frameGeometry.height, shown: !w.minimized && !w.hidden,
  above: w.keepAbove, skip_taskbar: w.skipTaskbar, skip_pager: w.skipPager, utility: w.utility,
  transient: w.transient, focused: w === workspace.activeClient, stacking: w.stackingOrder }));
callDBus('%1', '/answer', 'com.halverin.quendal.ShellAnswer', 'answer', JSON.stringify(windows));
)js";

// GNOME Shell answers Eval only in its unsafe mode, which nothing but the shell's own code can turn on:
// an extension of the session's own does.
constexpr char kUnsafeExtension[] = "quendal-unsafe-mode@halverin.com";
// The flag is set when the shell enables the extension, so Eval calls made before that are refused
// and have to be repeated.
constexpr char kUnsafeExtensionScript[] = R"js(function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
)js";

// Creates the missing parent folders first, since opening a file for writing doesn't; a short
// write counts as a failure.
bool write_text(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The session's GNOME settings (a key file of its own) enable the extension.
bool prepare_gnome_home(const QString& home, const QString& config)
{
    // GNOME Shell loads an extension only if its folder name equals the `uuid` in its metadata, so
    // both come from the same constant, as does the entry in the enabled list.
    const QString extension = home + "/.local/share/gnome-shell/extensions/" + kUnsafeExtension;
    return write_text(extension + "/metadata.json",
                      QByteArray(R"({"uuid": ")") + kUnsafeExtension +
                          R"(", "name": "Unsafe mode", "description": "Eval for tests", "shell-version": ["43"]})") &&
           write_text(extension + "/extension.js", kUnsafeExtensionScript) &&
           write_text(config + "/glib-2.0/settings/keyfile",
                      QByteArray("[org/gnome/shell]\nenabled-extensions=['") + kUnsafeExtension + "']\n");
}

// Names the first absent tool in the order given, and returns nothing when all are found on the
// PATH.
std::optional<std::string> missing_tool(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return std::string(tool) + " is not installed: run scripts/test-shells";
    return std::nullopt;
}

// A bus of the session's own, its address read from the daemon's first line.
bool start_bus(QProcess& bus, const QString& socket, std::string& address)
{
    // Keeps the daemon's error output out of the channel from which the address is read; a warning
    // there could otherwise be taken for the address.
    bus.setProcessChannelMode(QProcess::SeparateChannels);
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address", "--address=unix:path=" + socket});
    if (!bus.waitForStarted(10000))
        return false;
    // An exit ends the wait too, so a daemon that fails at once is reported without waiting 20
    // seconds.
    const bool ready = wait_until([&] { return bus.canReadLine() || bus.state() == QProcess::NotRunning; }, 20s);
    if (!ready || bus.state() == QProcess::NotRunning)
        return false;
    address = QString::fromUtf8(bus.readLine()).trimmed().toStdString();
    return !address.empty();
}

// Asks politely first and kills after 10 seconds; the second wait collects the killed process, so
// stopping one can take up to 20 seconds.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

ShellWindow window_from(const nlohmann::json& w)
{
    // A missing or non-numeric field becomes -1, so a window without a known pid has pid -1.
    // Fractions, which KWin's geometry can have, are cut off by the casts: 12.7 becomes 12.
    const auto number = [&](const char* key) {
        return w.value(key, nlohmann::json()).is_number() ? w[key].get<double>() : -1.0;
    };
    const auto flag = [&](const char* key) { return w.value(key, false) == true; };
    return ShellWindow{.title = w.value("title", std::string()),
                       .pid = static_cast<long long>(number("pid")),
                       .x = static_cast<int>(number("x")),
                       .y = static_cast<int>(number("y")),
                       .width = static_cast<int>(number("width")),
                       .height = static_cast<int>(number("height")),
                       .shown = flag("shown"),
                       .above = flag("above"),
                       .skip_taskbar = flag("skip_taskbar"),
                       .skip_pager = flag("skip_pager"),
                       .utility = flag("utility"),
                       .transient = flag("transient"),
                       .focused = flag("focused"),
                       .stacking = static_cast<int>(number("stacking"))};
}

}  // namespace

// Where KWin's script hands its answer: an object on the session's bus that keeps the last one.
class KWinAnswer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.halverin.quendal.ShellAnswer")
public:
    std::optional<std::string> last;

public slots:
    // Must stay scriptable: the object is registered with its scriptable slots only, and KWin's
    // script calls this one under the interface name given above.
    Q_SCRIPTABLE void answer(const QString& text) { last = text.toStdString(); }
};

DesktopShellSession::DesktopShellSession(Kind kind) : kind_(kind)
{
    // Puts the shell's error output into the same stream, so that `log()` gets both with one read.
    shell_.setProcessChannelMode(QProcess::MergedChannels);
}

DesktopShellSession::~DesktopShellSession()
{
    // The shell goes first because it is a client of both buses.
    stop(shell_);
    stop(session_bus_);
    stop(system_bus_);
}

// Returns a text that says what is lacking, or nothing when a session of this kind can be tried.
// The tools both kinds need are checked before the shell's own binary.
std::optional<std::string> DesktopShellSession::missing_prerequisite(Kind kind)
{
    if (auto missing = missing_tool({"dbus-daemon", "Xwayland", "xprop", "xwininfo", "xdotool", "xev"}))
        return missing;
    // mutter starts XWayland only where every user may make X sockets, as the directory's standard
    // mode (1777) allows.
    struct stat sockets {};
    // A folder that doesn't exist passes, since `stat` then fails; only an existing one without
    // write permission for others is reported.
    if (kind == Kind::GnomeShell && ::stat("/tmp/.X11-unix", &sockets) == 0 && (sockets.st_mode & S_IWOTH) == 0)
        return std::string("/tmp/.X11-unix is not writable for every user (mode 1777): scripts/test-shells sets it");
    return kind == Kind::GnomeShell ? missing_tool({"gnome-shell"}) : missing_tool({"kwin_wayland"});
}

bool DesktopShellSession::start()
{
    if (!runtime_.isValid())
        return false;
    // The folder serves as the shell's XDG_RUNTIME_DIR, which is meant to be open to its owner
    // alone, hence mode 0700.
    const QString dir = runtime_.path();
    ::chmod(dir.toLocal8Bit().constData(), 0700);
    std::string system_bus_address;
    if (!start_bus(system_bus_, dir + "/system_bus", system_bus_address) ||
        !start_bus(session_bus_, dir + "/bus", session_bus_address_))
        return false;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited display settings could make the shell or its programs connect to the display the
    // tests themselves run on.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM"})
        env.remove(name);
    env.insert("XDG_RUNTIME_DIR", dir);
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(session_bus_address_));
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromStdString(system_bus_address));
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("HOME", dir);
    // Used for KWin only; GNOME Shell is asked for its display over the bus.
    const QString display_file = dir + "/x-display";
    if (kind_ == Kind::GnomeShell) {
        if (!prepare_gnome_home(dir, dir + "/config"))
            return false;
        env.insert("XDG_CURRENT_DESKTOP", "GNOME");
        env.insert("XDG_CONFIG_HOME", dir + "/config");
        env.insert("GSETTINGS_BACKEND", "keyfile");
        shell_.setProcessEnvironment(env);
        shell_.start("gnome-shell", {"--headless", "--wayland", "--virtual-monitor", "1920x1080", "--wayland-display",
                                     kWaylandSocket});
    } else {
        // The installed binary carries a file capability that a container may refuse to grant: a copy
        // has none.
        const QString copy = dir + "/kwin_wayland";
        QFile::copy(QStandardPaths::findExecutable("kwin_wayland"), copy);
        env.insert("XDG_CURRENT_DESKTOP", "KDE");
        shell_.setProcessEnvironment(env);
        // KWin hands its X display to the session's program, which writes it down.
        shell_.start(copy, {"--virtual", "--xwayland", "--width", "1920", "--height", "1080", "--socket",
                            kWaylandSocket, "--exit-with-session",
                            "sh -c 'echo \"$DISPLAY $XAUTHORITY\" > \"$0\"; exec sleep infinity' " + display_file});
    }
    if (!shell_.waitForStarted(10000))
        return false;
    // A full path, so a program with another XDG_RUNTIME_DIR still finds the socket.
    wayland_display_ = (dir + "/" + kWaylandSocket).toStdString();

    const bool ready = wait_until(
        [&] {
            // Returning true here only ends the wait early when the shell has died; the state
            // check after the wait turns it into a failure.
            if (shell_.state() == QProcess::NotRunning)
                return true;
            if (!read_x_display(display_file))
                return false;
            // XWayland may start only when the first X program connects: xprop is one.
            QProcess xprop;
            // Built from the test's own environment, not from `env`, from which the display
            // variables were removed; the session's display and authority are then put in.
            QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
            xenv.insert("DISPLAY", QString::fromStdString(x_display_));
            xenv.insert("XAUTHORITY", QString::fromStdString(x_authority_));
            xprop.setProcessEnvironment(xenv);
            // A window manager sets this property on the root window once it runs. xprop can exit
            // with 0 even when the property is absent, so the output is checked for a window id
            // too.
            xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            const bool answered = xprop.waitForFinished(20000) && xprop.exitCode() == 0 &&
                                  xprop.readAllStandardOutput().contains("window id");
            if (!answered) {
                last_answer_ = "no window manager on X display " + x_display_ + " (" + x_authority_ +
                               "): " + xprop.readAllStandardError().toStdString();
                return false;
            }
            // An X display alone isn't enough: the shell must also answer the query that tests
            // depend on. An empty window list counts as an answer.
            return windows().has_value();
        },
        120s);
    if (!ready || shell_.state() == QProcess::NotRunning)
        return false;
    // GNOME Shell starts in its overview, which no window is shown above.
    return kind_ != Kind::GnomeShell || evaluate_gnome("imports.ui.main.overview.hide(); true").has_value();
}

// Called on every poll of `start()`. False means that the display isn't known yet, because GNOME
// Shell doesn't answer or KWin's program hasn't written its line, and the next poll tries again.
bool DesktopShellSession::read_x_display(const QString& display_file)
{
    if (kind_ == Kind::GnomeShell) {
        // mutter tells the session its X display and the X authority file through its own environment.
        const auto value = [&](const char* name) {
            return evaluate_gnome(std::string("imports.gi.GLib.getenv('") + name + "') || ''").value_or("");
        };
        x_display_ = value("DISPLAY");
        x_authority_ = value("XAUTHORITY");
    } else {
        // A line of ":1 /tmp/xauth" gives display ":1" and authority "/tmp/xauth". `value()` gives
        // an empty text for a word that isn't there, and the trim removes the line's end.
        const QStringList words = QString::fromStdString(read_file(display_file.toStdString())).split(' ');
        x_display_ = words.value(0).trimmed().toStdString();
        x_authority_ = words.value(1).trimmed().toStdString();
    }
    return !x_display_.empty();
}

// What a program needs to open its windows in this session. The display values are filled in by
// `start()`, so ask for them after it has succeeded.
std::map<std::string, std::string> DesktopShellSession::environment() const
{
    return {{"WAYLAND_DISPLAY", wayland_display_},
            {"DISPLAY", x_display_},
            {"XAUTHORITY", x_authority_},
            {"XDG_SESSION_TYPE", "wayland"}};
}

std::optional<std::string> DesktopShellSession::evaluate_gnome(const std::string& script) const
{
    // Qt keeps the connection under this name, so later calls get the same one back instead of
    // opening another.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session_bus_address_), "gnome-shell");
    QDBusInterface shell("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", bus);
    const QDBusMessage reply = shell.call("Eval", QString::fromStdString(script));
    // Eval replies with two values, a success flag and a text; anything else is an error reply or
    // no reply at all.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        last_answer_ = "Eval: " + reply.errorMessage().toStdString();
        return std::nullopt;
    }
    last_answer_ = reply.arguments().at(1).toString().toStdString();
    // The flag is false when the shell refuses Eval or the script throws. The text is already
    // stored, so `log()` can still show it.
    if (!reply.arguments().at(0).toBool())
        return std::nullopt;
    // The shell answers with the value as JSON: a text comes back quoted.
    const auto value = nlohmann::json::parse(last_answer_, nullptr, false);
    // The window script returns a text that is itself JSON, so removing one layer of quotes leaves
    // the array for `windows()` to parse. A value that isn't a text, such as true, is returned as
    // the shell wrote it.
    return value.is_string() ? value.get<std::string>() : last_answer_;
}

// KWin can't return a value from a script, so the answer takes a detour: register an object on the
// bus, write the script to a file, load and run it, then wait for its call to that object. The
// script must contain %1 where the receiver's bus name belongs.
std::optional<std::string> DesktopShellSession::evaluate_kwin(const std::string& script) const
{
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session_bus_address_), "kwin");
    KWinAnswer answer;
    if (!bus.registerObject("/answer", &answer, QDBusConnection::ExportScriptableSlots)) {
        last_answer_ = "the answer object could not be registered";
        return std::nullopt;
    }
    const QString file = runtime_.path() + "/query.js";
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
    // The connection's unique bus name replaces %1, so the script's `callDBus` reaches this
    // process.
    out.write(QString::fromStdString(script).arg(bus.baseService()).toUtf8());
    out.close();

    // KWin refuses to load a script under a name that is still loaded and returns a negative id,
    // so any leftover is unloaded first. The result is ignored because usually there is nothing to
    // unload.
    QDBusInterface scripting("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", bus);
    (void)scripting.call("unloadScript", "quendal-query");
    const QDBusReply<int> id = scripting.call("loadScript", file, "quendal-query");
    std::optional<std::string> result;
    if (!id.isValid() || id.value() < 0) {
        last_answer_ = "loadScript: " + id.error().message().toStdString();
    } else {
        // Each loaded script has an object of its own, addressed by the id that loading returned:
        // id 3 is found at "/3".
        QDBusInterface loaded("org.kde.KWin", QStringLiteral("/%1").arg(id.value()), "org.kde.kwin.Script", bus);
        (void)loaded.call("run");
        // The answer arrives as a separate call into `answer`, not as the reply to `run`, so it
        // has to be waited for.
        if (wait_until([&] { return answer.last.has_value(); }, 10s))
            result = last_answer_ = *answer.last;
        else
            last_answer_ = "the script did not answer";
    }
    (void)scripting.call("unloadScript", "quendal-query");
    // Frees the path on the lasting connection; the next query couldn't register its own object
    // while this one held it.
    bus.unregisterObject("/answer");
    return result;
}

// Nothing means that the shell gave no usable answer, while an empty list means that it answered
// and has no windows. The reason for a failed query is in the last answer that `log()` shows.
std::optional<std::vector<ShellWindow>> DesktopShellSession::windows() const
{
    const auto text = kind_ == Kind::GnomeShell ? evaluate_gnome(kGnomeWindows) : evaluate_kwin(kKWinWindows);
    if (!text)
        return std::nullopt;
    const auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (!parsed.is_array())
        return std::nullopt;
    std::vector<ShellWindow> windows;
    // Entries that aren't objects are skipped, because reading named fields from them would throw.
    for (const auto& w : parsed)
        if (w.is_object())
            windows.push_back(window_from(w));
    return windows;
}

std::string DesktopShellSession::log() const
{
    // Reading takes the output out of the process, so it is added to what earlier calls collected;
    // each call thus returns the whole output so far. The cast is needed because `readAll` isn't
    // const.
    output_ += QString::fromUtf8(const_cast<QProcess&>(shell_).readAll()).toStdString();
    return output_ + "\nlast answer: " + last_answer_;
}

}  // namespace quendal::test

#include "desktop_shell_session.moc"
