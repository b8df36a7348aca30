/*
 * Talks to a web page through the DevTools protocol. An HTTP listing on the loopback interface
 * gives the page targets, and the socket address found there opens a WebSocket that carries JSON
 * requests, each numbered from one counter. `connect` must come first, since it installs the
 * handler that matches answers to requests. Evaluating, clicking and taking screenshots all go
 * through `call`, which blocks until its answer arrives. One call at a time can wait, because the
 * awaited id and the stored answer are single members; an `on_event` handler therefore must not
 * start another.
 */
#include "tests/support/devtools_client.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include "tests/support/program.h"

namespace quendal::test {

namespace {

// `text` as a script's string literal.
QString js_string(const QString& text)
{
    // QJsonDocument serialises arrays and objects but no bare string, so the text travels in a
    // one-element array whose brackets are then cut off: a"b becomes ["a\"b"] and then "a\"b",
    // quotes included.
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

}  // namespace

int free_port()
{
    QTcpServer server;
    // Port 0 lets the system choose, so a returned 0 can only mean that no port could be bound.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

std::vector<DevtoolsTarget> devtools_pages(int port)
{
    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port))));
    if (!wait_until([&] { return reply->isFinished(); }, std::chrono::seconds(10))) {
        reply->abort();
        reply->deleteLater();
        return {};
    }
    // A refused connection also counts as finished. Its body is empty, the parse gives a null
    // document, and the loop below runs over an empty array.
    const QJsonDocument list = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    std::vector<DevtoolsTarget> pages;
    for (const QJsonValue& entry : list.array()) {
        const QJsonObject page = entry.toObject();
        if (page.value("type").toString() == "page")
            pages.push_back(DevtoolsTarget{page.value("id").toString().toStdString(),
                                           page.value("url").toString().toStdString(),
                                           page.value("webSocketDebuggerUrl").toString().toStdString()});
    }
    return pages;
}

std::optional<DevtoolsTarget> wait_for_devtools_page(int port, const std::function<bool(const DevtoolsTarget&)>& wanted,
                                                     std::chrono::milliseconds limit)
{
    std::optional<DevtoolsTarget> found;
    wait_until(
        [&] {
            // The list is fetched anew on each poll, so pages opened later are seen. One poll can
            // itself last up to 10 s when the endpoint accepts but stays silent.
            for (auto& page : devtools_pages(port))
                if (wanted(page)) {
                    found = std::move(page);
                    return true;
                }
            return false;
        },
        limit);
    return found;
}

std::optional<std::string> find_devtools_page(int port, const std::string& url_prefix)
{
    for (const auto& page : devtools_pages(port))
        if (page.url.starts_with(url_prefix))
            return page.socket;
    return std::nullopt;
}

bool DevtoolsPage::connect(const std::string& socket_address)
{
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_, [this](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        // An event has no id and reads as -2, which `waiting_for_` never holds: it starts at -1
        // and then takes positive ids. An answer to `send` matches neither branch and is dropped.
        if (message.value("id").toInt(-2) == waiting_for_)
            pending_ = message;
        else if (message.contains("method") && on_event)
            on_event(message);
    });
    socket_.open(QUrl(QString::fromStdString(socket_address)));
    return wait_until([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(10));
}

void DevtoolsPage::send(const QString& method, const QJsonObject& params)
{
    // Ids come from the same counter as in `call`, so this request's answer can't be taken for one
    // that a later call awaits.
    const QJsonObject request{{"id", ++next_id_}, {"method", method}, {"params", params}};
    socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    socket_.flush();
}

std::optional<QJsonObject> DevtoolsPage::call(const QString& method, const QJsonObject& params)
{
    // A late answer to a call that timed out keeps its old id: if 3 timed out and 4 is waiting,
    // the answer to 3 is ignored.
    waiting_for_ = ++next_id_;
    pending_.reset();
    const QJsonObject request{{"id", waiting_for_}, {"method", method}, {"params", params}};
    socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    if (!wait_until([&] { return pending_.has_value(); }, std::chrono::seconds(20)))
        return std::nullopt;
    if (pending_->contains("error"))
        return std::nullopt;
    return pending_->value("result").toObject();
}

std::optional<QJsonValue> DevtoolsPage::evaluate(const QString& expression)
{
    const auto result = call("Runtime.evaluate",
                             QJsonObject{{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    // A script that throws is no protocol error: `call` succeeds and the exception arrives inside
    // its result, so it is checked here.
    if (!result || result->contains("exceptionDetails"))
        return std::nullopt;
    // The protocol nests a second "result" inside the call's own. An expression that yields
    // undefined has no "value", which gives an undefined QJsonValue, not an empty optional.
    return result->value("result").toObject().value("value");
}

bool DevtoolsPage::wait_for(const QString& expression, std::chrono::milliseconds limit)
{
    return wait_until(
        [&] {
            const auto value = evaluate(expression);
            // Only a JSON true ends the wait; 1 or a non-empty string counts as false. A failed
            // evaluation just means another poll.
            return value && value->toBool(false);
        },
        limit);
}

bool DevtoolsPage::click(const QString& selector)
{
    // The centre of the element in the viewport's CSS pixels, which is what mouse events take.
    const auto centre = evaluate(QStringLiteral("(() => { const e = document.querySelector(%1);"
                                                " if (!e || e.offsetParent === null) return null;"
                                                " const r = e.getBoundingClientRect();"
                                                " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                     .arg(js_string(selector)));
    // The script returns null for an element that is absent or under display: none. Otherwise a
    // box at left 100, top 20, 40 wide and 10 high gives [120, 25].
    if (!centre || !centre->isArray())
        return false;
    const double x = centre->toArray().at(0).toDouble();
    const double y = centre->toArray().at(1).toDouble();
    // `buttons` is the mask of buttons held during the event: 1 while the left one is down, 0 for
    // the move and after the release.
    const auto mouse = [&](const char* type, int buttons) {
        return call(
                   "Input.dispatchMouseEvent",
                   QJsonObject{
                       {"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", buttons}, {"clickCount", 1}})
            .has_value();
    };
    return mouse("mouseMoved", 0) && mouse("mousePressed", 1) && mouse("mouseReleased", 0);
}

bool DevtoolsPage::connected() const
{
    return socket_.state() == QAbstractSocket::ConnectedState;
}

bool DevtoolsPage::save_screenshot(const std::string& path)
{
    const QByteArray png = screenshot();
    // A failed capture gives an empty array, which stops here before the file is opened, so an
    // existing file at `path` keeps its content.
    if (!png.startsWith("\x89PNG"))
        return false;
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
}

QByteArray DevtoolsPage::screenshot()
{
    const auto result = call("Page.captureScreenshot", QJsonObject{{"format", "png"}});
    if (!result)
        return {};
    return QByteArray::fromBase64(result->value("data").toString().toLatin1());
}

}  // namespace quendal::test
