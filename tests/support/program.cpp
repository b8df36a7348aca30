/*
 * Runs the built program as a child process in an environment made from the test's own, with the
 * home, runtime folder, platform and service address adapted. The setters only store values that
 * `start` reads, so they do not change a process already running. `wait_for_exit` relies on
 * `wait_until`, which keeps this process's event loop turning, so Qt objects living in the test go
 * on working meanwhile.
 */
#include "tests/support/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>

#include "tests/support/loopback_probes.h"

namespace quendal::test {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The time is checked only after the condition has failed, so the condition is tried at
        // least once, even with a limit of zero.
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // With no events pending `processEvents` returns at once; the sleep keeps the loop from
        // using a whole processor core.
        QThread::msleep(20);
    }
    return true;
}

std::pair<std::string, std::string> service_address(const FakeService& service)
{
    return {kServiceAddressVariable, service.base_url().toStdString()};
}

Program::Program(std::string home, std::map<std::string, std::string> extra_env)
    : home_(std::move(home)), extra_env_(std::move(extra_env))
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

Program::~Program()
{
    kill();
}

void Program::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home_));
    // Without these two variables the data and configuration folders fall back to places under
    // HOME, which is the test's. Inherited values would lead the program to the user's own files.
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_CONFIG_HOME");
    // A folder left by an earlier start with the same home is used again, so the result of `mkdir`
    // is not checked. The mode 0700 is what the runtime folder is required to have.
    const std::string runtime = home_ + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    if (platform_left_)
        env.remove("QT_QPA_PLATFORM");
    else if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    std::string service_base_url;
    if (!extra_env_.contains(kServiceAddressVariable)) {
        // Kept in a member so that the service outlives this function and a second start finds it
        // at the same address.
        if (!idle_service_) {
            idle_service_ = std::make_unique<FakeService>();
            idle_service_->listen();
        }
        const auto [key, value] = service_address(*idle_service_);
        env.insert(QString::fromStdString(key), QString::fromStdString(value));
        service_base_url = value;
    } else {
        service_base_url = extra_env_.at(kServiceAddressVariable);
    }
    // The program probes its outside hosts whenever its stream starts: in a test they are loopback.
    for (const auto& [key, value] : loopback_probe_environment(service_base_url, extra_env_))
        env.insert(QString::fromStdString(key), QString::fromStdString(value));
    // The test's entries come last so that they win over the defaults above. When the platform is
    // left to the program, an entry for it is skipped, as it would bring back the variable removed
    // before.
    for (const auto& [key, value] : extra_env_)
        if (!platform_left_ || key != "QT_QPA_PLATFORM")
            env.insert(QString::fromStdString(key), QString::fromStdString(value));
    process_.setProcessEnvironment(env);
    process_.setProgram(executable_.empty() ? QStringLiteral(QUENDAL_BINARY) : QString::fromStdString(executable_));
    QStringList arguments;
    for (const std::string& argument : arguments_)
        arguments << QString::fromStdString(argument);
    process_.setArguments(arguments);
    // The modifier runs in the child between fork and exec, where only async-signal-safe calls
    // such as `setsid` are allowed.
    if (own_session_)
        process_.setChildProcessModifier([] { ::setsid(); });
    process_.start();
    process_.waitForStarted(10000);
}

bool Program::running() const
{
    return process_.state() != QProcess::NotRunning;
}

std::optional<int> Program::wait_for_exit(std::chrono::milliseconds limit)
{
    if (!wait_until([&] { return !running(); }, limit))
        return std::nullopt;
    return process_.exitCode();
}

void Program::kill()
{
    if (running()) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

qint64 Program::pid() const
{
    return process_.processId();
}

std::string Program::output() const
{
    // Reading empties the process's buffer, so a later call returns only what has arrived since;
    // this is also why the cast is needed in a const method.
    return const_cast<QProcess&>(process_).readAll().toStdString();
}

}  // namespace quendal::test
