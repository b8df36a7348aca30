#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QWebSocket>

namespace quendal::test {

// A free TCP port on the loopback interface (bound and released, so a child may take it).
int free_port();

// The DevTools socket address of the first page of a program started with
// QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:`port` whose address starts with `url_prefix`, or nothing.
std::optional<std::string> find_devtools_page(int port, const std::string& url_prefix);

// A small client of the DevTools protocol for one page: evaluate an expression, take a screenshot.
class DevtoolsPage {
public:
    bool connect(const std::string& socket_address);
    // The result of one protocol call, or nothing when none came.
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params = {});
    // The value of a script expression (awaited when it is a promise), or nothing on failure.
    std::optional<QJsonValue> evaluate(const QString& expression);
    // The page as a PNG image.
    QByteArray screenshot();

private:
    QWebSocket socket_;
    int next_id_ = 0;
    std::optional<QJsonObject> pending_;
    int waiting_for_ = -1;
};

}  // namespace quendal::test
