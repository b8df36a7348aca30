#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include <QProcess>

namespace quendal::test {

// Polls `condition` (turning Qt's event loop in between) until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// The real built program as a child process, with its own HOME, its own private runtime folder and
// the environment a headless run as root needs (offscreen platform, no webview sandbox, no GPU). It
// runs in a session of its own, as if a user of its own had signed in, so that programs of tests
// running side by side never count as instances of one another.
class Program {
public:
    explicit Program(std::string home, std::map<std::string, std::string> extra_env = {});
    ~Program();

    // Runs the program in the test's own session instead (call before `start`): programs started so
    // are instances of one login session.
    void share_test_session() { own_session_ = false; }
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
    QProcess process_;
};

}  // namespace quendal::test
