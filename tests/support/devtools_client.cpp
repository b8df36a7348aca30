#include "tests/support/devtools_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include "tests/support/program.h"

namespace quendal::test {

int free_port()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

std::optional<std::string> find_devtools_page(int port, const std::string& url_prefix)
{
    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port))));
    if (!wait_until([&] { return reply->isFinished(); }, std::chrono::seconds(10))) {
        reply->abort();
        reply->deleteLater();
        return std::nullopt;
    }
    const QJsonDocument list = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    for (const QJsonValue& entry : list.array()) {
        const QJsonObject page = entry.toObject();
        if (page.value("type").toString() == "page" &&
            page.value("url").toString().startsWith(QString::fromStdString(url_prefix)))
            return page.value("webSocketDebuggerUrl").toString().toStdString();
    }
    return std::nullopt;
}

bool DevtoolsPage::connect(const std::string& socket_address)
{
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_, [this](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.value("id").toInt(-2) == waiting_for_)
            pending_ = message;
    });
    socket_.open(QUrl(QString::fromStdString(socket_address)));
    return wait_until([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(10));
}

std::optional<QJsonObject> DevtoolsPage::call(const QString& method, const QJsonObject& params)
{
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
    if (!result || result->contains("exceptionDetails"))
        return std::nullopt;
    return result->value("result").toObject().value("value");
}

QByteArray DevtoolsPage::screenshot()
{
    const auto result = call("Page.captureScreenshot", QJsonObject{{"format", "png"}});
    if (!result)
        return {};
    return QByteArray::fromBase64(result->value("data").toString().toLatin1());
}

}  // namespace quendal::test
