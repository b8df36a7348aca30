#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QWebSocket>

namespace quendal::test {

// A free TCP port on the loopback interface (bound and released, so a child may take it).
int free_port();

// One page target of a program's DevTools endpoint.
struct DevtoolsTarget {
    std::string id;
    std::string url;
    std::string socket;  // the address `DevtoolsPage::connect` takes
};

// The page targets of a program started with QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:`port`; empty
// when the endpoint does not answer.
std::vector<DevtoolsTarget> devtools_pages(int port);

// Waits (up to `limit`) for a page target that `wanted` accepts and returns the first one found.
std::optional<DevtoolsTarget> wait_for_devtools_page(int port, const std::function<bool(const DevtoolsTarget&)>& wanted,
                                                     std::chrono::milliseconds limit = std::chrono::seconds(60));

// The DevTools socket address of the first page of a program started with
// QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:`port` whose address starts with `url_prefix`, or nothing.
std::optional<std::string> find_devtools_page(int port, const std::string& url_prefix);

// A small client of the DevTools protocol for one page: evaluate an expression, take a screenshot.
class DevtoolsPage {
public:
    bool connect(const std::string& socket_address);
    // The result of one protocol call, or nothing when none came.
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params = {});
    // Sends one protocol call without waiting for its answer (for a call that ends the page).
    void send(const QString& method, const QJsonObject& params = {});
    // The value of a script expression (awaited when it is a promise), or nothing on failure.
    std::optional<QJsonValue> evaluate(const QString& expression);
    // Waits (up to `limit`) until `expression` evaluates to true.
    bool wait_for(const QString& expression, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // A real left click (pressed and released through the input pipeline, as a user's mouse does) at
    // the centre of the first element that `selector` matches; false when it is missing or not shown.
    bool click(const QString& selector);
    // The page as a PNG image.
    QByteArray screenshot();
    // Writes the page's screenshot to `path`; false when none could be taken or written.
    bool save_screenshot(const std::string& path);
    // Whether the DevTools connection is still open: it closes when the page goes away.
    bool connected() const;
    // Called with each event the page sends (a message with a "method" and no "id").
    std::function<void(const QJsonObject&)> on_event;

private:
    QWebSocket socket_;
    int next_id_ = 0;
    std::optional<QJsonObject> pending_;
    int waiting_for_ = -1;
};

}  // namespace quendal::test
