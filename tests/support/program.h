#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QProcess>

#include "tests/fake_service/fake_service.h"

namespace quendal::test {

// Polls `condition` (turning Qt's event loop in between) until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// The variable a test build of the program reads its service address from, once, when it starts.
inline constexpr char kServiceAddressVariable[] = "QUENDAL_SERVICE_BASE_URL";

// The environment entry that points a program at `service`.
std::pair<std::string, std::string> service_address(const FakeService& service);

// The real built program as a child process, with its own HOME, its own private runtime folder and
// the environment a headless run as root needs (offscreen platform, no webview sandbox, no GPU). It
// runs in a session of its own, as if a user of its own had signed in, so that programs of tests
// running side by side never count as instances of one another. Unless `extra_env` names a service
// address (`service_address`), it talks to an idle loopback service of its own.
class Program {
public:
    explicit Program(std::string home, std::map<std::string, std::string> extra_env = {});
    ~Program();

    // Runs the program in the test's own session instead (call before `start`): programs started so
    // are instances of one login session.
    void share_test_session() { own_session_ = false; }
    // Sets one more variable of the program's environment (call before `start`).
    void set_env(std::string key, std::string value) { extra_env_[std::move(key)] = std::move(value); }
    // Starts the program without QT_QPA_PLATFORM (call before `start`), so that it chooses its
    // platform itself, as a user's desktop session would leave it to.
    void leave_platform_to_program() { platform_left_ = true; }
    // Starts the program with these command-line arguments (call before `start`).
    void set_arguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    // Runs a copy of the program at `path` instead of the built one (call before `start`).
    void use_executable(std::string path) { executable_ = std::move(path); }
    void start();
    bool running() const;
    // Waits for the process to end by itself; nothing when it does not end within `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    void kill();
    qint64 pid() const;
    std::string output() const;  // standard error and output so far

private:
    std::string home_;
    std::map<std::string, std::string> extra_env_;
    bool own_session_ = true;
    bool platform_left_ = false;
    std::string executable_;
    std::vector<std::string> arguments_;
    std::unique_ptr<FakeService> idle_service_;
    QProcess process_;
};

}  // namespace quendal::test
