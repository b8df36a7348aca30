/*
 * Builds the environment for a measured program and runs that program through one QProcess,
 * exchanging whole lines over its standard input and output. The entries handed to the constructor
 * are laid over the system environment in start(), which has to come before any exchange. stop()
 * may be called more than once and also runs on destruction.
 */
#include "bench/child_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QProcessEnvironment>

#include "tests/support/program.h"

namespace quendal::bench {

std::map<std::string, std::string> webview_environment(const std::string& home)
{
    const std::string runtime = home + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as none, so the platform falls back to offscreen.
    return {
        {"HOME", home},
        {"XDG_RUNTIME_DIR", runtime},
        {"QT_QPA_PLATFORM", display && *display ? "xcb" : "offscreen"},
        {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
        {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"},
    };
}

ChildProcess::ChildProcess(std::string program, std::vector<std::string> args, std::map<std::string, std::string> env)
    : program_(std::move(program)), args_(std::move(args)), env_(std::move(env))
{}

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed before the own entries go in: with these unset the XDG defaults under the new HOME
    // apply, while an entry in env_ still wins.
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    for (const auto& [key, value] : env_)
        env.insert(QString::fromStdString(key), QString::fromStdString(value));
    process_.setProcessEnvironment(env);
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.setProgram(QString::fromStdString(program_));
    QStringList args;
    for (const auto& arg : args_)
        args << QString::fromStdString(arg);
    process_.setArguments(args);
    // Runs in the child between fork and exec, where only async-signal-safe calls belong.
    process_.setChildProcessModifier([] { ::setsid(); });
    started_at_ms_ = QDateTime::currentMSecsSinceEpoch();
    process_.start();
    return process_.waitForStarted(10000);
}

void ChildProcess::stop()
{
    if (running()) {
        // SIGKILL gives the program no chance to tidy up; the wait then reaps it.
        process_.kill();
        process_.waitForFinished(10000);
    }
}

bool ChildProcess::running() const
{
    return process_.state() != QProcess::NotRunning;
}

int ChildProcess::pid() const
{
    return static_cast<int>(process_.processId());
}

std::string ChildProcess::read_line(int limit_ms)
{
    // The wait ends early when the program exits; the second check still lets through a line that
    // it left in the buffer.
    if (!test::wait_until([&] { return process_.canReadLine() || !running(); }, std::chrono::milliseconds(limit_ms)) ||
        !process_.canReadLine())
        return {};
    return process_.readLine().trimmed().toStdString();
}

bool ChildProcess::write_line(const std::string& line)
{
    const QByteArray bytes = QByteArray::fromStdString(line + "\n");
    return running() && process_.write(bytes) == bytes.size() && process_.waitForBytesWritten(10000);
}

}  // namespace quendal::bench
