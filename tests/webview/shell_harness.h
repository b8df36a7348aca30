#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QVariant>

#include "context/application_context.h"
#include "platform/qt/qt_shell.h"

namespace quendal::test {

// The pages under tests/data/pages served as the asset table, counting what was asked for.
struct FixturePages {
    FixturePages();
    platform::AssetSource source();
    int lookups(const std::string& path) const;

    std::map<std::string, std::string> files;
    std::shared_ptr<std::map<std::string, int>> counts = std::make_shared<std::map<std::string, int>>();
};

// A real QtShell on the fixture pages, with a private in-memory profile.
class ShellHarness {
public:
    // `window_system` stands for the Qt platform in use (the application's when empty); `notice` hears
    // what the shell says of facilities it lacks.
    explicit ShellHarness(std::string window_system = {}, std::function<void(const std::string&)> notice = {});
    ~ShellHarness();

    platform::QtShell& shell() { return *shell_; }
    FixturePages& pages() { return pages_; }

    // Creates a window and waits until its page has loaded (true) or failed (false).
    bool open(const platform::WindowSpec& spec);
    bool wait_loaded(const std::string& label);
    // The value of a script expression in the window's page; a Promise is awaited.
    QVariant eval(const std::string& label, const std::string& expression);

    // What reached the IPC handler.
    std::vector<platform::IpcRequest> requests;
    // The replies of "hold" commands, for the test to answer when it likes.
    std::vector<platform::IpcReply> held;

private:
    ApplicationContext context_;
    FixturePages pages_;
    std::unique_ptr<platform::QtShell> shell_;
};

platform::WindowSpec window_spec(const std::string& label, const std::string& page);

}  // namespace quendal::test
