#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QProcess>

namespace quendal::bench {

// The environment every measured program runs in: a home of its own, the virtual display when the
// bench has one (else the offscreen platform), and what a headless run as root needs (no webview
// sandbox, no GPU). Ours and the bare reference get the same, so their figures compare.
std::map<std::string, std::string> webview_environment(const std::string& home);

// One measured program as a child process in a session of its own, so that the program never counts
// another running instance as its own. Its error output (the program's log copy) is dropped; its
// standard input and output carry the bare reference's commands and reports. Killed with the object.
class ChildProcess {
public:
    ChildProcess(std::string program, std::vector<std::string> args, std::map<std::string, std::string> env);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start();
    void stop();
    bool running() const;
    int pid() const;
    // Wall-clock milliseconds taken right before the process was started.
    std::int64_t started_at_ms() const { return started_at_ms_; }
    // The next whole line of standard output, waiting up to `limit_ms` for it; "" when none came.
    std::string read_line(int limit_ms);
    // Writes `line` and a line end to the program's standard input.
    bool write_line(const std::string& line);

private:
    std::string program_;
    std::vector<std::string> args_;
    std::map<std::string, std::string> env_;
    QProcess process_;
    std::int64_t started_at_ms_ = 0;
};

}  // namespace quendal::bench
