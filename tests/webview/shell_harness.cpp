/*
 * Builds a real QtShell over pages read from the test data directory and gives tests a synchronous
 * way to use it. Loads and scripts finish asynchronously, so open, wait_loaded and eval wait with
 * wait_until until the outcome is known or a time limit passes. Commands from pages end in a small
 * handler that records each one and then echoes, holds or refuses it.
 */
#include "tests/webview/shell_harness.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QPointer>
#include <QWebEnginePage>

#include "platform/qt/web_window.h"
#include "tests/support/program.h"

namespace quendal::test {

namespace fs = std::filesystem;

FixturePages::FixturePages()
{
    const fs::path dir = fs::path(QUENDAL_TEST_DATA) / "pages";
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        // The key is the file name behind a slash, such as "/probe.html", which is also the form
        // that lookups expects. Subdirectories are not descended into.
        files["/" + entry.path().filename().string()] = content.str();
    }
}

platform::AssetSource FixturePages::source()
{
    // The lambda gets its own copy of the files but shares the counter, so lookups made by the
    // shell stay visible through this object.
    return platform::AssetSource{
        .lookup = [files = files, counts = counts](std::string_view path) -> std::optional<std::string> {
            // Counted before the search, so a page that does not exist is counted as well.
            ++(*counts)[std::string(path)];
            const auto it = files.find(std::string(path));
            if (it == files.end())
                return std::nullopt;
            return it->second;
        },
        .script_hash_sources = {},
    };
}

int FixturePages::lookups(const std::string& path) const
{
    const auto it = counts->find(path);
    return it == counts->end() ? 0 : it->second;
}

ShellHarness::ShellHarness(std::string window_system, std::function<void(const std::string&)> notice)
    : context_(*build_application_context(AssetTable{}))
{
    shell_ = std::make_unique<platform::QtShell>(context_,
                                                 platform::QtShellOptions{.web_data_dir = {},
                                                                          .assets = pages_.source(),
                                                                          .window_system = std::move(window_system),
                                                                          .notice = std::move(notice)});
    // The handler captures this and writes to `requests` and `held`. Both are declared before
    // `shell_`, so the shell is destroyed first, while they still exist.
    shell_->set_ipc_handler([this](platform::IpcRequest request, platform::IpcReply reply) {
        // Recorded before the command is looked at, so held and unknown commands are in the list
        // too.
        requests.push_back(request);
        if (request.command == "echo")
            reply(request.args);
        else if (request.command == "hold")
            held.push_back(std::move(reply));
        else
            reply(std::unexpected("Command " + request.command + " not found"));
    });
}

ShellHarness::~ShellHarness() = default;

bool ShellHarness::open(const platform::WindowSpec& spec)
{
    if (!shell_->create_window(spec))
        return false;
    return wait_loaded(spec.label);
}

// Must be called before the event loop runs again after a load was started: only a loadFinished
// that comes after the connection is seen. For a load that is already over it waits out the 60
// seconds and returns false.
bool ShellHarness::wait_loaded(const std::string& label)
{
    auto* window = shell_->window(label);
    if (!window)
        return false;
    auto finished = std::make_shared<std::optional<bool>>();
    const auto connection = QObject::connect(window->page(), &QWebEnginePage::loadFinished, window,
                                             [finished](bool success) { *finished = success; });
    const bool done = wait_until([&] { return finished->has_value(); }, std::chrono::seconds(60));
    QObject::disconnect(connection);
    return done && **finished;
}

QVariant ShellHarness::eval(const std::string& label, const std::string& expression)
{
    QPointer<platform::WebWindow> window = shell_->window(label);
    if (!window)
        return {};
    // Promises are settled into a global slot and read back once settled.
    const QString slot = QStringLiteral("__quendal_test_result");
    // Running the expression inside then() turns a thrown error into a rejection like any other.
    // Both arguments are filled in with one arg call, so percent signs in the expression, as in
    // "%7B", are not taken for placeholders.
    const QString start = QStringLiteral(
                              "window.%1 = undefined; Promise.resolve().then(() => (%2)).then("
                              "v => { window.%1 = {done: true, ok: true, value: v}; },"
                              "e => { window.%1 = {done: true, ok: false, value: String(e)}; }); 0")
                              .arg(slot, QString::fromStdString(expression));
    window->page()->runJavaScript(start);
    // The callbacks may outlive a wait that gave up, so they write into shared state.
    auto result = std::make_shared<QVariant>();
    wait_until(
        [&] {
            // A script may close its own window, and then no answer will come, so the wait ends
            // here.
            if (!window)
                return true;
            auto answered = std::make_shared<bool>(false);
            window->page()->runJavaScript(QStringLiteral("window.%1").arg(slot), [result, answered](const QVariant& v) {
                *result = v;
                *answered = true;
            });
            wait_until([&] { return *answered || !window; }, std::chrono::seconds(10));
            // Until the promise settles the slot is undefined, which gives an empty map and
            // another round.
            return result->toMap().value("done").toBool();
        },
        std::chrono::seconds(30));
    const QVariantMap map = result->toMap();
    // A window that went away or a wait that ran out leaves the map empty, so the result is
    // "rejected: " with no text after it.
    if (!map.value("ok").toBool())
        return QVariant(QStringLiteral("rejected: ") + map.value("value").toString());
    return map.value("value");
}

platform::WindowSpec window_spec(const std::string& label, const std::string& page)
{
    platform::WindowSpec spec;
    spec.label = label;
    spec.page = page;
    spec.title = label;
    spec.inner_size = {400, 300};
    return spec;
}

}  // namespace quendal::test
